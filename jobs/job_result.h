#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The results of a job for scripts as --json gives them: each job fills
// its fields beside its result lines, in the order of those lines; the
// console writes the object once the job has ended, with its status.
nlohmann::ordered_json &job_result();

// A CPU address or a code as --json writes it: "0xBFC00000", "0x22DA".
std::string json_hex(uint32_t value, int digits = 8);

// Block numbers as a JSON array.
nlohmann::ordered_json json_blocks(const std::vector<int> &blocks);
