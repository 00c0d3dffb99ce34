// The product folders are layers: a folder includes only itself and folders
// below it, so no two folders can ever include each other, directly or
// through others. This reads every source file and checks each
// #include "folder/..." and #include <folder/...> against the order below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Rank of each product folder, bottom first. The number rule and the
// cables' option lists (text/) stand below everything and include nothing:
// they hold no constant of the tool. The simulated receiver stands on them
// alone (it never sees the tool's constants); receiver-sim is a program of
// its own beside the tool, so it may use the lower layers but nothing
// includes it. The emulated FT2232H (usbsim/) stands on the simulated
// receiver alone, on the hardware's side, and nothing includes it either.
const std::map<std::string, int> LAYER_RANK = {
    {"text", -1},    {"sim", 0},    {"usbsim", 1}, {"host", 1},  {"cable", 2}, {"recorders", 3},
    {"adapters", 4}, {"prompt", 5}, {"jtag", 6},   {"flash", 7}, {"image", 8}, {"jobs", 9},
    {"console", 10}, {"server", 10},
};

// What a folder may include besides itself.
bool may_include(const std::string &from, const std::string &to) {
    if (from == to) return true;
    if (from == "sim") return to == "text";
    auto f = LAYER_RANK.find(from);
    auto t = LAYER_RANK.find(to);
    if (t == LAYER_RANK.end()) return false; // tests/, fuzz/, bench/: never from a product folder
    if (from == "usbsim") return to == "sim" || to == "text";
    return t->second < f->second && to != "server" && to != "usbsim";
}

TEST(LayerIncludes, TheBottomFolderIncludesNothingAndTheHardwareSideOnlyWhatIsBelowIt) {
    const struct {
        const char *from, *to;
        bool allowed;
    } rows[] = {
        {"text", "sim", false},   {"text", "host", false},   {"sim", "text", true},    {"sim", "host", false},
        {"sim", "cable", false},  {"usbsim", "text", true},  {"usbsim", "sim", true},  {"usbsim", "host", false},
        {"cable", "text", true},  {"console", "text", true}, {"server", "text", true}, {"host", "text", true},
    };
    for (const auto &row : rows) EXPECT_EQ(may_include(row.from, row.to), row.allowed) << row.from << " -> " << row.to;
}

struct Include {
    std::string file;
    int line;
    std::string target_folder;
};

bool is_source_folder(const std::string &name) {
    return LAYER_RANK.count(name) != 0 || name == "tests" || name == "bench" || name == "fuzz";
}

// The folder of the tree that an #include line names, or "" for none: a
// quoted name's first folder, and an angled one's when it is a folder of
// this tree (<sys/stat.h> and <gtest/gtest.h> are the system's).
std::string included_folder(const std::string &text) {
    static const std::regex include_line(R"(^\s*#\s*include\s*([<"])([A-Za-z_]+)/)");
    std::smatch m;
    if (!std::regex_search(text, m, include_line)) return "";
    std::string folder = m[2];
    if (m[1] == "<" && !is_source_folder(folder)) return "";
    return folder;
}

TEST(LayerIncludes, SeesQuotedAndAngledNamesOfTheTree) {
    const std::pair<const char *, const char *> lines[] = {
        {"#include \"flash/sector_map.h\"", "flash"},
        {"#include <flash/sector_map.h>", "flash"},
        {"  #  include <host/clock.h>  // why", "host"},
        {"#include<tests/temp_dir.h>", "tests"},
        {"#include <sys/stat.h>", ""},
        {"#include <gtest/gtest.h>", ""},
        {"#include <cstdint>", ""},
        {"// #include <flash/sector_map.h>", ""},
    };
    for (const auto &[text, folder] : lines) EXPECT_EQ(included_folder(text), folder) << text;
}

std::vector<Include> project_includes(const std::string &folder) {
    std::vector<Include> found;
    for (const auto &entry : fs::directory_iterator(fs::path(FLASHBOX_SOURCE_DIR) / folder)) {
        std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(entry.path());
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            ++number;
            std::string target = included_folder(text);
            if (!target.empty()) found.push_back({folder + "/" + entry.path().filename().string(), number, target});
        }
    }
    return found;
}

TEST(LayerIncludes, EveryFolderIncludesOnlyFoldersBelowIt) {
    int checked = 0;
    for (const auto &[folder, rank] : LAYER_RANK) {
        ASSERT_TRUE(fs::is_directory(fs::path(FLASHBOX_SOURCE_DIR) / folder)) << folder;
        for (const Include &inc : project_includes(folder)) {
            ++checked;
            EXPECT_TRUE(may_include(folder, inc.target_folder))
                << inc.file << ":" << inc.line << " includes " << inc.target_folder << "/";
        }
    }
    EXPECT_GT(checked, 0) << "no include was found: the pattern no longer matches";
}

TEST(LayerIncludes, EveryProductFolderHasARank) {
    // A new folder of sources must take its place in the order above.
    for (const auto &entry : fs::directory_iterator(FLASHBOX_SOURCE_DIR)) {
        if (!entry.is_directory()) continue;
        std::string name = entry.path().filename().string();
        if (name[0] == '.' || name.rfind("build", 0) == 0) continue;
        if (name == "tests" || name == "bench" || name == "fuzz" || name == "openocd" || name == "doc") continue;
        bool has_sources = false;
        for (const auto &f : fs::directory_iterator(entry.path()))
            if (f.path().extension() == ".cpp" || f.path().extension() == ".h") has_sources = true;
        if (has_sources) {
            EXPECT_TRUE(LAYER_RANK.count(name)) << name << "/ holds sources but is no layer";
        }
    }
}

// host/ is the only folder that knows the system: each of its functions has
// one implementation per system, NAME_posix.cpp and NAME_windows.cpp (the
// build takes one), but for Windows' own helpers (windows_*, winsock_*);
// no other folder names a header of Windows or asks which system it is.
TEST(LayerIncludes, HostHasBothSystemsOfEachFunction) {
    std::set<std::string> posix, windows;
    for (const auto &entry : fs::directory_iterator(fs::path(FLASHBOX_SOURCE_DIR) / "host")) {
        const std::string name = entry.path().filename().string();
        const auto ends = [&](const std::string &tail) {
            return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (ends("_posix.cpp")) posix.insert(name.substr(0, name.size() - 10));
        if (ends("_windows.cpp") && name.rfind("windows_", 0) != 0 && name.rfind("winsock_", 0) != 0)
            windows.insert(name.substr(0, name.size() - 12));
    }
    EXPECT_FALSE(posix.empty()) << "no host/NAME_posix.cpp was found";
    EXPECT_EQ(posix, windows);
}

TEST(LayerIncludes, OnlyHostKnowsWindows) {
    static const std::regex knows_windows(
        R"(^\s*#\s*(include\s*<(windows|winsock2|ws2tcpip|io|bcrypt)\.h>|if(n?def|\s+defined)\W*_WIN32))");
    int checked = 0;
    for (const auto &[folder, rank] : LAYER_RANK) {
        if (folder == "host") continue;
        for (const auto &entry : fs::directory_iterator(fs::path(FLASHBOX_SOURCE_DIR) / folder)) {
            std::ifstream in(entry.path());
            std::string text;
            for (int number = 1; std::getline(in, text); ++number, ++checked)
                EXPECT_FALSE(std::regex_search(text, knows_windows)) << folder << "/" << entry.path().filename().string() << ":" << number << ": " << text;
        }
    }
    EXPECT_GT(checked, 0);
}

} // namespace
