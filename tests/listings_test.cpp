// --list-layouts and --list-parts: every row of the table the cable uses,
// in its order, one a line, the name first and a description after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/ftdi_layouts.h"
#include "sim/flash_parts.h"
#include "tests/pty_support.h"

namespace {

// Checks the listing options against the very tables the program is built from, so a row added
// there needs no edit here. A row builder turns each table entry into a name and the fragments its
// line must hold; the parameterized tests run the program and compare its output with those rows,
// line by line.
struct Row {
    std::string name;
    std::vector<std::string> described; // what the line says after the name
};

// format must take one unsigned. Four digits keep leading zeros, so 0x403 under %04x gives "0403";
// the caller's format also picks the letter case, which the search in the line respects.
std::string hex4(unsigned v, const char *format) {
    char text[8];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::vector<Row> layout_rows() {
    std::vector<Row> rows;
    for (int i = 0; i < FTDI_LAYOUT_COUNT; ++i) {
        const FtdiLayout &l = FTDI_LAYOUTS[i];
        rows.push_back({l.name,
                        {l.board, hex4(l.vid, "%04x") + ":" + hex4(l.pid, "%04x"),
                         std::string("canal ") + (l.channel ? "B" : "A")}});
    }
    return rows;
}

std::vector<Row> part_rows() {
    std::vector<Row> rows;
    for (const SimPart &p : sim_parts()) {
        // A part's layout is a list of runs of blocks, so the total is the sum of their counts:
        // runs of 1, 2 and 5 give "8 bloques".
        unsigned blocks = 0;
        for (const BlockRun &r : p.layout) blocks += r.count;
        rows.push_back({p.name,
                        {std::to_string(p.bytes >> 20) + " MiB", std::to_string(blocks) + " bloques",
                         p.commands == CommandSet::intel ? "Intel" : "AMD",
                         hex4(p.manufacturer_id, "%04X") + ":" + hex4(p.device_id[0], "%04X")}});
    }
    return rows;
}

struct Listing {
    const char *option;
    std::vector<Row> (*rows)();
};

void PrintTo(const Listing &l, std::ostream *os) { *os << l.option; }

class ListingOption : public ::testing::TestWithParam<Listing> {};

TEST_P(ListingOption, PrintsEveryRowOfItsTable) {
    RunResult r = run_flashbox({GetParam().option});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<Row> rows = GetParam().rows();
    // With an empty table and no output the loop below would check nothing and pass.
    ASSERT_FALSE(rows.empty());
    std::istringstream lines(r.out);
    size_t n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        // Must stop the test, not just fail it: rows[n] is read next.
        ASSERT_LT(n, rows.size()) << "more lines than rows: " << line;
        std::istringstream words(line);
        std::string name;
        words >> name;
        EXPECT_EQ(name, rows[n].name) << line;
        // The name is cut off so that it cannot stand in for a missing description.
        std::string rest = line.substr(name.size());
        for (const std::string &d : rows[n].described) EXPECT_NE(rest.find(d), std::string::npos) << d << " in " << line;
    }
    // Catches a listing that ends early, which the loop alone would accept.
    EXPECT_EQ(n, rows.size()) << r.out;
}

TEST_P(ListingOption, GivenTwiceIsAUsageError) {
    RunResult r = run_flashbox({GetParam().option, GetParam().option});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(std::string("la opcion ") + GetParam().option + " se ha dado dos veces"), std::string::npos)
        << r.err;
}

// Skips the 7 characters of "--list-", leaving "layouts" and "parts": gtest allows no hyphens in
// these names.
INSTANTIATE_TEST_SUITE_P(Options, ListingOption,
                         ::testing::Values(Listing{"--list-layouts", layout_rows}, Listing{"--list-parts", part_rows}),
                         [](const auto &info) { return std::string(info.param.option + 7); });

} // namespace
