/*
 * Keeps one JSON object of results for the whole process and formats values for it.
 */
#include "jobs/job_result.h"

#include <cstdio>

nlohmann::ordered_json &job_result() {
    static nlohmann::ordered_json result = nlohmann::ordered_json::object();
    return result;
}

std::string json_hex(uint32_t value, int digits) {
    char text[16];
    // digits is a minimum width: longer values are not cut.
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

nlohmann::ordered_json json_blocks(const std::vector<int> &blocks) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int n : blocks) list.push_back(n);
    return list;
}
