/*
 * Joins the text's lines into statements, runs each one on the simulated receiver as it completes,
 * and gathers the counts and failures to return. Scan values pass through field() and then
 * bits_of(), so index 0 is the first bit shifted, in the same order as the bits the scan returns.
 * A failed check is noted and playing goes on, while a statement that cannot be understood ends it
 * at once with the counts reached so far.
 */
#include "tests/svf_player.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "tests/sim_jtag.h"

namespace {

// The bits of an SVF hexadecimal field, the first shifted (least significant) first.
bool bits_of(const std::string &hex, long length, std::vector<int> *bits) {
    // A value with fewer digits than the length needs leaves its upper bits 0; an empty one gives
    // all zeros.
    bits->assign(static_cast<size_t>(length), 0);
    long k = 0;
    for (size_t d = hex.size(); d-- > 0;) {
        char c = hex[d];
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        // Bits past the length must be 0: for length 3, "5" gives 1, 0, 1 and passes, while "D"
        // has its fourth bit set and is refused.
        for (int b = 0; b < 4; ++b, ++k)
            if (k < length) (*bits)[static_cast<size_t>(k)] = (v >> b) & 1;
            else if ((v >> b) & 1) return false;
    }
    return true;
}

// "TDI (...)": the field after a keyword, or "" when the statement has none.
std::string field(const std::string &statement, const std::string &keyword) {
    size_t at = statement.find(" " + keyword + " (");
    if (at == std::string::npos) return "";
    size_t open = statement.find('(', at), close = statement.find(')', open);
    return close == std::string::npos ? "" : statement.substr(open + 1, close - open - 1);
}

} // namespace

SvfPlayed play_svf(const std::string &text, Receiver &r) {
    SvfPlayed played;
    bool in_reset = true;
    // Five clocks with TMS high reach Test-Logic-Reset from any TAP state, so the state the
    // receiver was left in does not matter.
    simjtag::clock_tms(r, "11111");
    // Scans and waits start from Run-Test/Idle: one clock leads there from reset, and further
    // calls clock nothing until the next reset.
    auto to_idle = [&] {
        if (in_reset) simjtag::clock(r, 0, 1);
        in_reset = false;
    };
    std::istringstream in(text);
    std::string line, statement;
    long number = 0, first_line = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '!') continue;
        if (statement.empty()) first_line = number;
        statement += (statement.empty() ? "" : " ") + line;
        if (statement.back() != ';') continue;
        statement.pop_back();
        ++played.statements;
        std::istringstream words(statement);
        std::string verb, arg;
        words >> verb >> arg;
        if (verb == "ENDIR" || verb == "ENDDR") {
            if (arg != "IDLE") return played.error = statement, played;
        } else if (verb == "TRST") {
            r.write_data(arg == "ON" ? 0 : cable_bits::TRST);
            if (arg == "ON") in_reset = true;
        } else if (verb == "STATE") {
            if (arg == "RESET") {
                simjtag::clock_tms(r, "11111");
                in_reset = true;
            } else if (arg == "IDLE") {
                to_idle();
            } else {
                return played.error = statement, played;
            }
        } else if (verb == "RUNTEST") {
            std::string count;
            words >> count;
            to_idle();
            // The count is the third word: "RUNTEST IDLE 512 TCK 0.000512 SEC" gives 512 clocks,
            // and its seconds are not used.
            for (long k = std::atol(count.c_str()); k > 0; --k) simjtag::clock(r, 0, 1);
        } else if (verb == "SIR" || verb == "SDR") {
            const long length = std::atol(arg.c_str());
            std::vector<int> tdi, tdo, mask;
            if (length <= 0 || !bits_of(field(statement, "TDI"), length, &tdi)) return played.error = statement, played;
            to_idle();
            std::vector<int> out = simjtag::scan(r, verb == "SIR", tdi);
            const std::string expected = field(statement, "TDO");
            if (!expected.empty()) {
                ++played.checks;
                std::string m = field(statement, "MASK");
                if (m.empty()) mask.assign(size_t(length), 1);
                if (!bits_of(expected, length, &tdo) || (!m.empty() && !bits_of(m, length, &mask)))
                    return played.error = statement, played;
                for (long k = 0; k < length; ++k)
                    if (mask[size_t(k)] && out[size_t(k)] != tdo[size_t(k)]) {
                        // One entry per scan, however many bits differ, and it names the line
                        // where the statement began.
                        played.failed.push_back(first_line);
                        break;
                    }
            }
        } else {
            return played.error = statement, played;
        }
        statement.clear();
    }
    if (!statement.empty()) played.error = "unfinished: " + statement;
    return played;
}
