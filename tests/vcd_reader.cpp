#include "tests/vcd_reader.h"

#include <sstream>

#include "tests/support/file_text.h"

VcdTrace read_vcd(const std::string &path) {
    VcdTrace t;
    std::istringstream in(read_file(path));
    std::map<std::string, std::string> names; // id -> name
    std::string word;
    bool body = false;
    uint64_t now = 0;
    bool have_time = false;
    while (in >> word) {
        if (!body) {
            if (word == "$timescale") {
                std::string a, b;
                in >> a;
                // Accepts both "1 ns" and "1ns": a bare number takes the next word as its unit.
                if (a.find_first_not_of("0123456789") == std::string::npos) {
                    in >> b;
                    a += " " + b;
                }
                t.timescale = a;
            } else if (word == "$var") {
                std::string type, width, id, name;
                in >> type >> width >> id >> name;
                names[id] = name;
                t.widths[name] = std::stoi(width);
            } else if (word == "$enddefinitions") {
                body = true;
            }
            continue;
        }
        if (word == "$end") continue;
        if (word[0] == '#') {
            uint64_t at = std::stoull(word.substr(1));
            // Stamps must strictly increase, so a repeated one is an error too; the first may be
            // 0.
            if (have_time && at <= now && t.error.empty())
                t.error = "time " + std::to_string(at) + " after " + std::to_string(now);
            now = at;
            have_time = true;
            t.stamps.push_back(at);
            continue;
        }
        if ((word[0] == '0' || word[0] == '1') && word.size() >= 2) {
            auto it = names.find(word.substr(1));
            if (it == names.end()) {
                if (t.error.empty()) t.error = "unknown id in " + word;
                continue;
            }
            t.changes.push_back(VcdChange{now, it->second, word[0] - '0'});
            continue;
        }
        if (t.error.empty()) t.error = "unexpected " + word;
    }
    // Also the outcome for a file that cannot be opened, which read_file returns as empty text.
    if (!body && t.error.empty()) t.error = "no $enddefinitions";
    return t;
}

// A change exactly at the given time counts; -1 means none was recorded by then.
int VcdTrace::level_at(const std::string &signal, uint64_t at) const {
    int level = -1;
    for (const auto &c : changes) {
        if (c.at > at) break;
        if (c.signal == signal) level = c.level;
    }
    return level;
}

std::vector<uint64_t> VcdTrace::edges(const std::string &signal, int level) const {
    std::vector<uint64_t> out;
    int prev = -1;
    for (const auto &c : changes) {
        if (c.signal != signal) continue;
        // The first recorded level is no edge: levels 1, 0, 1 hold one rise.
        if (c.level == level && prev != level && prev != -1) out.push_back(c.at);
        prev = c.level;
    }
    return out;
}
