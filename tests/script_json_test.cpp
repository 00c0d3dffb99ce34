// The commands for scripts with --json, --blocks, --keep and --dry-run, as
// whole processes against the simulated receiver: the one object on
// standard output read back with nlohmann-json, what a dry run leaves on
// the flash bus, and the verify line that names the blocks to program again.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/job_blocks.h"
#include "tests/job_under_way.h"
#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/support/flash_file.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"
#include "tests/vcd_bus.h"

namespace {

using Bytes = std::vector<uint8_t>;
using nlohmann::json;

// A block is 0x8000 words of 16 bits, so 0x10000 bytes: block n starts at word n * 0x8000 of the
// flash and at CPU_BASE + n * 0x10000. Block 15, for one, starts at 0xBFCF0000, the address
// read_keep expects below.
constexpr uint32_t BLOCK_WORDS = 0x8000;
constexpr uint32_t CPU_BASE = 0xBFC00000;

// An image of words image_word from cpu over words words.
Bytes image_at(uint32_t cpu, uint32_t words) {
    // The words are numbered from the start of the image, not from the start of the flash, so two
    // images that cover the same block put different words in it when they start at different
    // addresses.
    std::vector<uint16_t> w(words);
    for (uint32_t i = 0; i < words; ++i) w[i] = test_words::image_word(i);
    return test_images::image_bytes(cpu, 2 * words, w);
}

// A flash seeded with former words, an image over the second half of
// block 4 and the first of block 5 (IMG), and one over blocks 4 to 7 whole
// (WHOLE), and one over the last quarter of block 3 and block 4 (TAIL).
class ScriptJson : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no job works on files that
        // could not be made.
        ASSERT_TRUE(dir.ok());
        // The flash starts out with words other than the images', so verify has something to find:
        // before any programming IMG already differs at its first word, 0xBFC48000.
        write_bytes(flash, flash_file::flash_bytes(test_words::former_word));
        // 0x8000 bytes into block 4 leaves 0x8000 bytes, or 16384 words, of that block; the other
        // 16384 of the 32768 words go to block 5. Hence the 16384 words the dry run says it would
        // keep in each of the two.
        write_bytes(dir.file("img.bin"), image_at(CPU_BASE + 4 * 0x10000 + 0x8000, BLOCK_WORDS));
        write_bytes(dir.file("whole.bin"), image_at(CPU_BASE + 4 * 0x10000, 4 * BLOCK_WORDS));
        // 0xC000 bytes into block 3 leaves 0x4000 bytes, the 8192 words of BLOCK_WORDS / 4, and
        // the rest fills block 4. Block 3 then has 0xC000 / 2 = 24576 words outside the image, and
        // block 4 none.
        write_bytes(dir.file("tail.bin"), image_at(CPU_BASE + 3 * 0x10000 + 0xC000, BLOCK_WORDS / 4 + BLOCK_WORDS));
    }
    // Runs one command on the simulated receiver. The arguments come by value because the
    // placeholders are replaced in place and the case tables must keep theirs: the paths exist
    // only once the fixture has its directory.
    RunResult run(std::vector<std::string> args, const std::string &options = "") const {
        for (std::string &a : args) {
            // Only an argument that is the whole placeholder is replaced, wherever it stands, so
            // OUT works as well after --backup as after read.
            if (a == "IMG") a = dir.file("img.bin");
            if (a == "WHOLE") a = dir.file("whole.bin");
            if (a == "TAIL") a = dir.file("tail.bin");
            if (a == "OUT") a = dir.file("out.bin");
        }
        // The cable goes in front of whatever the test gave, which may itself begin with options
        // such as --json or --trace. Simulator options follow the file path after a comma:
        // sim:PATH,weak=28010.
        args.insert(args.begin(), {"--cable", "sim:" + flash + (options.empty() ? "" : "," + options), "--quiet"});
        return run_flashbox(args);
    }
    // The one line on standard output, parsed; a failed expectation when
    // there is more or less, or it is no JSON object.
    static json object_of(const RunResult &r) {
        // This check is needed beside the next one: with empty output find gives npos and size() -
        // 1 wraps round to the same value, so the comparison alone would pass.
        EXPECT_FALSE(r.out.empty()) << r.err;
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
        // With exceptions off, bad text gives a discarded value, which is not an object, so the
        // next line reports it with the output rather than by a throw.
        json parsed = json::parse(r.out, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << r.out;
        // EXPECT is used above because ASSERT cannot return from a function with a result. The
        // empty object lets the callers' value() lookups fall back on their defaults and fail as
        // ordinary expectations.
        return parsed.is_object() ? parsed : json::object();
    }

    TempDir dir;
    // Initialized from dir, so it has to stay declared after it.
    std::string flash = dir.file("flash.bin");
};

// A field and its value; a string value ending in "..." is a start.
using Field = std::pair<const char *, json>;

// Checks the listed fields alone; others in the object are ignored. A missing field or a value
// that should be text and is not ends this function, but not the test that called it.
void expect_fields(const json &object, const std::vector<Field> &fields) {
    for (const Field &f : fields) {
        // The names are JSON pointers, so a case can reach into nested values: /regions/0/blocks
        // is the blocks of the first entry of regions.
        const json::json_pointer at(f.first);
        ASSERT_TRUE(object.contains(at)) << f.first << " missing in " << object.dump();
        const json &value = object[at];
        // Null when the expected value is not a string; numbers, arrays, booleans and null then go
        // to the plain comparison below.
        const std::string *text = f.second.get_ptr<const std::string *>();
        if (text != nullptr && text->size() > 3 && text->ends_with("...")) {
            ASSERT_TRUE(value.is_string()) << f.first << ": " << value.dump();
            // Both sides are cut to the expected length without its three dots, so the rest of the
            // message, whatever it says, is not compared. A shorter message still fails.
            EXPECT_EQ(value.get<std::string>().substr(0, text->size() - 3), text->substr(0, text->size() - 3))
                << f.first;
        } else {
            // nlohmann-json compares numbers by value, so an int written in a table equals the
            // unsigned number the parser makes of the same digits.
            EXPECT_EQ(value, f.second) << f.first << " in " << object.dump();
        }
    }
}

struct JsonCase {
    const char *name;
    // The command has to come first, since the test compares args[0] with the object's command.
    std::vector<std::string> args; // after --json
    std::string options;            // the simulator's
    int status;
    // Field names start with a slash, as JSON pointers do.
    std::vector<Field> fields;
};

class ScriptJsonFields : public ScriptJson, public ::testing::WithParamInterface<JsonCase> {};

// Checks what holds for each case whatever the command: the exit status and the object's status
// agree, the command is named, and an error key is there exactly when the status is not 0. The
// fields of the case come after that.
TEST_P(ScriptJsonFields, OneObjectWithTheJobsFacts) {
    const JsonCase &c = GetParam();
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--json");
    RunResult r = run(args, c.options);
    EXPECT_EQ(r.status, c.status) << r.err;
    const json object = object_of(r);
    EXPECT_EQ(object.value("command", ""), c.args[0]);
    // The default of -1 is no status in the table, so an object without the key fails here, even
    // for a case that expects 0.
    EXPECT_EQ(object.value("status", -1), c.status);
    // Only the presence of the key is compared. A verify that finds differences ends with 3 and
    // has the key with a null value, as verify_differs expects.
    EXPECT_EQ(object.contains("error"), c.status != 0) << object.dump();
    expect_fields(object, c.fields);
}

const json BLOCKS_4_5 = json::array({4, 5});

// Status 1 goes with a chip, line or flash that does not answer as it should, 2 with a request
// that cannot be met, 3 with contents that are not the image. The weak word 28010, taken as
// hexadecimal, lies in block 5 because 0x28010 / 0x8000 = 5, so block 4 is done and 5, 6 and 7 are
// left. Reading blocks 2-3 starts at 0xBFC00000 + 2 * 0x10000 = 0xBFC20000 and gives 2 * 65536 =
// 131072 bytes. A block number beyond 15 ends with 2 but still gives an object, unlike the
// refusals of ScriptJsonUsage.
INSTANTIATE_TEST_SUITE_P(
    Commands, ScriptJsonFields,
    ::testing::Values(
        JsonCase{"info", {"info"}, "", 0,
                 {{"/idcode", "0x6139D06D"}, {"/idcode_ok", true}, {"/manufacturer", "0x0001"}, {"/device", "0x22DA"},
                  {"/size_bytes", 1048576}, {"/block_count", 16}, {"/largest_region/block_bytes", 65536},
                  {"/regions/0/blocks", 16}, {"/erase_max_ms", 16384}, {"/word_max_us", 512}, {"/commands", "amd"},
                  {"/boot", "uniform"}, {"/buffer_bytes", 0}, {"/bypass", "identifier"}}},
        JsonCase{"read_blocks", {"read", "OUT", "--blocks", "2-3"}, "", 0,
                 {{"/address", "0xBFC20000"}, {"/length", 131072}, {"/blocks", json::array({2, 3})}}},
        JsonCase{"read_sectors", {"read", "OUT", "--sectors", "7"}, "", 0,
                 {{"/address", "0xBFC70000"}, {"/length", 65536}, {"/blocks", json::array({7})}}},
        JsonCase{"read_keep", {"read", "OUT", "--keep", "0-14"}, "", 0,
                 {{"/address", "0xBFCF0000"}, {"/length", 65536}, {"/blocks", json::array({15})}}},
        JsonCase{"read_blocks_with_a_gap", {"read", "OUT", "--blocks", "1,3"}, "", 2,
                 {{"/error", "read lee bloques seguidos a un fichero: 1,3 no lo son"}}},
        JsonCase{"erase_list", {"erase", "3,5"}, "", 0,
                 {{"/erased", json::array({3, 5})}, {"/blocks_done", json::array({3, 5})},
                  {"/blocks_left", json::array()}}},
        JsonCase{"erase_run", {"erase", "6-7"}, "", 0, {{"/erased", json::array({6, 7})}}},
        JsonCase{"erase_blocks", {"erase", "--blocks", "1,9-10"}, "", 0, {{"/erased", json::array({1, 9, 10})}}},
        JsonCase{"erase_sectors", {"erase", "--sectors", "2"}, "", 0, {{"/erased", json::array({2})}}},
        JsonCase{"erase_keep", {"erase", "--keep", "1-15"}, "", 0, {{"/erased", json::array({0})}}},
        JsonCase{"erase_all_keep", {"erase", "all", "--keep", "0-14"}, "", 0, {{"/erased", json::array({15})}}},
        JsonCase{"erase_block_sixteen", {"erase", "16"}, "", 2,
                 {{"/error", "la flash no tiene el bloque 16 (tiene 16, de 0 a 15)"}}},
        JsonCase{"erase_keep_sixteen", {"erase", "--keep", "3,16"}, "", 2,
                 {{"/error", "la flash no tiene el bloque 16 (tiene 16, de 0 a 15)"}}},
        JsonCase{"erase_dry_run", {"erase", "3", "--dry-run"}, "", 0,
                 {{"/dry_run", true}, {"/would_erase", json::array({3})}}},
        JsonCase{"program", {"program", "IMG"}, "", 0,
                 {{"/address", "0xBFC48000"}, {"/words", 32768}, {"/blocks", BLOCKS_4_5}, {"/programmed", BLOCKS_4_5},
                  {"/unchanged", json::array()}, {"/verify", "full"}, {"/verified", true},
                  {"/blocks_done", BLOCKS_4_5}, {"/blocks_left", json::array()}}},
        JsonCase{"program_stopped_by_a_weak_word", {"program", "WHOLE"}, "weak=28010", 3,
                 {{"/blocks", json::array({4, 5, 6, 7})}, {"/blocks_done", json::array({4})},
                  {"/blocks_left", json::array({5, 6, 7})}, {"/error", "el bloque 5 no guarda la imagen..."}}},
        JsonCase{"program_keep", {"program", "IMG", "--keep", "5"}, "", 0, {{"/programmed", json::array({4})}}},
        JsonCase{"program_blocks", {"program", "IMG", "--blocks", "5", "--verify", "spot"}, "", 0,
                 {{"/programmed", json::array({5})}, {"/verify", "spot"}, {"/verified", false}}},
        JsonCase{"program_dry_run", {"program", "IMG", "--dry-run"}, "", 0,
                 {{"/dry_run", true}, {"/would_erase", BLOCKS_4_5}, {"/would_program", BLOCKS_4_5},
                  {"/would_keep", json::array({{{"block", 4}, {"words", 16384}}, {{"block", 5}, {"words", 16384}}})}}},
        JsonCase{"program_dry_run_keeps_what_the_image_leaves", {"program", "TAIL", "--dry-run"}, "", 0,
                 {{"/would_erase", json::array({3, 4})},
                  {"/would_keep", json::array({{{"block", 3}, {"words", 24576}}})}}},
        JsonCase{"program_keep_outside", {"program", "IMG", "--keep", "20"}, "", 2,
                 {{"/error", "el bloque 20 no existe (la flash tiene 16, de 0 a 15)"}}},
        JsonCase{"verify_differs", {"verify", "IMG"}, "", 3,
                 {{"/matches", false}, {"/blocks", BLOCKS_4_5}, {"/blocks_differing", BLOCKS_4_5},
                  {"/first_differences/0/address", "0xBFC48000"}, {"/error", nullptr}}},
        JsonCase{"verify_blocks", {"verify", "IMG", "--blocks", "4"}, "", 3,
                 {{"/blocks", json::array({4})}, {"/blocks_differing", json::array({4})}}},
        JsonCase{"diagnose", {"diagnose"}, "", 0,
                 {{"/idcode", "0x6139D06D"}, {"/lines/0/line", "TCK"}, {"/lines/0/state", "ok"},
                  {"/failing", json::array()}, {"/cause", nullptr}}},
        JsonCase{"erase_on_another_chip", {"erase", "all"}, "idcode=12345679", 1,
                 {{"/error", "el chip no contesta como un L64108..."}}},
        JsonCase{"dry_run_on_another_chip", {"program", "IMG", "--dry-run"}, "idcode=12345679", 1,
                 {{"/error", "el chip no contesta como un L64108..."}}},
        JsonCase{"erase_dry_run_stops_at_a_stuck_line", {"erase", "0", "--dry-run"}, "stuck=A17:0", 1,
                 {{"/error", "la linea de direccion A17 no distingue..."}}},
        JsonCase{"program_dry_run_stops_at_a_stuck_line", {"program", "WHOLE", "--dry-run"}, "stuck=A17:0", 1,
                 {{"/error", "la linea de direccion A17 no distingue..."}}},
        JsonCase{"dry_run_without_a_flash", {"erase", "all", "--dry-run"}, "noflash", 1,
                 {{"/error", "la flash no contesta a la consulta CFI..."}}}),
    [](const auto &info) { return std::string(info.param.name); });

// A job that ends before it reaches the flash (an image that cannot be
// read, a cable that cannot be opened) still gives its object, with the
// cause.
struct EarlyEnd {
    const char *name;
    // The whole command line, cable included, because these cases do not go through run().
    std::vector<std::string> args;
    const char *command;
    // The start of the message; the flash file's case stops before the path, which changes with
    // the temporary directory.
    const char *error;
};

class ScriptJsonEarlyEnd : public ScriptJson, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(ScriptJsonEarlyEnd, TheObjectSaysWhy) {
    const EarlyEnd &c = GetParam();
    std::vector<std::string> args = c.args;
    for (std::string &a : args) {
        // A file inside a folder nobody creates, so the simulator cannot make a new flash file
        // there either.
        if (a == "sim:MISSING") a = "sim:" + dir.file("missing/flash.bin");
        if (a == "FLASH") a = "sim:" + flash;
    }
    // Called directly since run() would add a second cable, and --quiet with it. Without --quiet
    // the object must still be the only line on standard output.
    RunResult r = run_flashbox(args);
    EXPECT_EQ(r.status, 1) << r.err;
    const json object = object_of(r);
    EXPECT_EQ(object.value("status", -1), 1);
    EXPECT_EQ(object.value("command", ""), c.command);
    // rfind with position 0 matches only at the start, so this asks whether the error begins with
    // the expected text.
    EXPECT_EQ(object.value("error", "").rfind(c.error, 0), 0u) << object.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ScriptJsonEarlyEnd,
    ::testing::Values(EarlyEnd{"image_missing", {"--cable", "FLASH", "--json", "verify", "none.bin"}, "verify",
                               "no se puede leer el fichero none.bin"},
                      EarlyEnd{"flash_file_folder_missing", {"--cable", "sim:MISSING", "--json", "info"}, "info",
                               "no se puede abrir el fichero de flash "}),
    [](const auto &info) { return std::string(info.param.name); });

// Refused before any cable is opened: status 2, nothing on standard output,
// the flash as it was.
struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    const char *named; // part of the message
};

class ScriptJsonUsage : public ScriptJson, public ::testing::WithParamInterface<UsageCase> {};

// The cases that need --json carry it themselves; nothing is added to them but the cable and
// --quiet. Even with --json the refusal goes to standard error, and standard output has to be
// exactly empty, not just free of an object.
TEST_P(ScriptJsonUsage, RefusedWithNothingOnStandardOutput) {
    const UsageCase &c = GetParam();
    const Bytes before = file_bytes(flash);
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(file_bytes(flash), before);
}

// Blocks may be chosen in one way only: --blocks, --keep and --sectors exclude each other, the
// same option given twice included, and none goes with a positional list or an address range. A
// backward run such as 4-2 is refused, not turned round, and an empty item as in 3,,4 is not
// skipped. The messages quote the list as it was typed.
INSTANTIATE_TEST_SUITE_P(
    Options, ScriptJsonUsage,
    ::testing::Values(
        UsageCase{"read_to_stdout", {"--json", "read", "-"}, "--json y -"},
        UsageCase{"backup_to_stdout", {"--json", "program", "IMG", "--backup", "-"}, "--json y -"},
        UsageCase{"json_without_a_command", {"--json"}, "--json solo sirve con una ORDEN"},
        UsageCase{"json_twice", {"--json", "info", "--json"}, "la opcion --json se ha dado dos veces"},
        UsageCase{"json_for_svf", {"--json", "svf", "program", "IMG", "OUT"}, "--json no sirve con svf"},
        UsageCase{"blocks_and_keep", {"program", "IMG", "--blocks", "4", "--keep", "5"}, "no van juntos"},
        UsageCase{"blocks_and_sectors", {"verify", "IMG", "--blocks", "4", "--sectors", "5"}, "no van juntos"},
        UsageCase{"blocks_twice_on_erase", {"erase", "--blocks", "1", "--blocks", "2"}, "no van juntos"},
        UsageCase{"keep_twice_on_read", {"read", "OUT", "--keep", "1", "--keep", "2"}, "no van juntos"},
        UsageCase{"erase_list_and_blocks", {"erase", "1", "--blocks", "2"}, "no las dos cosas"},
        UsageCase{"erase_keep_and_range", {"erase", "--keep", "3", "--address", "BFC00000", "--length", "64k"},
                  "no las dos cosas"},
        UsageCase{"read_blocks_and_length", {"read", "OUT", "--blocks", "2", "--length", "64k"}, "no las dos cosas"},
        UsageCase{"dry_run_twice", {"program", "IMG", "--dry-run", "--dry-run"}, "--dry-run se ha dado dos veces"},
        UsageCase{"dry_run_with_backup", {"program", "IMG", "--dry-run", "--backup", "OUT"}, "sin --backup"},
        UsageCase{"dry_run_on_verify", {"verify", "IMG", "--dry-run"}, "opcion desconocida para verify: --dry-run"},
        UsageCase{"backward_run", {"erase", "--blocks", "4-2"}, "no valida en --blocks: '4-2'"},
        UsageCase{"open_run", {"erase", "5-"}, "bloque no valido en erase: '5-'"},
        UsageCase{"empty_item", {"program", "IMG", "--keep", "3,,4"}, "no valida en --keep: '3,,4'"}),
    [](const auto &info) { return std::string(info.param.name); });

// A dry run opens the cable and asks the flash who it is, as a real run
// does, and writes nothing: the flash file keeps every word and the bus
// carries no write but those of the identification that info makes too.
struct DryRun {
    const char *name;
    // A real job that changes the flash, to set up what the dry run finds.
    std::vector<std::string> first; // a job run before, when not empty
    std::vector<std::string> args;
    // Looked for as a substring: a text that ends in a newline also fixes where the list ends, and
    // one without it checks only the beginning.
    const char *said; // a line of its results
};

class ScriptDryRun : public ScriptJson, public ::testing::WithParamInterface<DryRun> {};

// Takes the writes of an info run as the measure: the dry run on the same flash has to put the
// same ones on the bus. Comparing the file alone would miss a write that left the contents as they
// were.
TEST_P(ScriptDryRun, IdentifiesTheFlashAndWritesNothing) {
    const DryRun &c = GetParam();
    if (!c.first.empty()) {
        ASSERT_EQ(run(c.first).status, 0);
    }
    // Read after the first job, whose changes are meant, and before info, so that both info and
    // the dry run have to leave the file alone.
    const Bytes before = file_bytes(flash);
    const std::string info_vcd = dir.file("info.vcd"), dry_vcd = dir.file("dry.vcd");
    RunResult info = run({"--trace", info_vcd, "info"});
    ASSERT_EQ(info.status, 0) << info.err;
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--trace", dry_vcd});
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_EQ(file_bytes(flash), before);
    const BusTrace identified = bus_of_vcd(info_vcd), dry = bus_of_vcd(dry_vcd);
    // Guards the comparison below, which two empty traces would also pass.
    EXPECT_FALSE(identified.writes.empty()) << "the identification's commands";
    EXPECT_EQ(dry.writes, identified.writes);
}

// In program_skip_what_holds_the_image the first job writes the image's half of block 5 alone, so
// the dry run finds 5 unchanged and only 4 to erase and program. In erase_keep the text goes from
// 2 straight to 4, which shows that block 3 is spared.
INSTANTIATE_TEST_SUITE_P(
    Jobs, ScriptDryRun,
    ::testing::Values(DryRun{"program", {}, {"program", "IMG", "--dry-run"}, "guardaria: bloque 4, 16384 palabras"},
                      DryRun{"program_skip_unchanged", {}, {"program", "IMG", "--dry-run", "--skip-unchanged"},
                             "borraria: bloques 4, 5\n"},
                      DryRun{"program_skip_what_holds_the_image", {"program", "IMG", "--blocks", "5"},
                             {"program", "IMG", "--dry-run", "--skip-unchanged"},
                             "borraria: bloques 4\nprogramaria: bloques 4\nsin cambios: bloques 5\n"},
                      DryRun{"program_keep", {}, {"program", "WHOLE", "--keep", "5", "--dry-run"},
                             "programaria: bloques 4, 6, 7"},
                      DryRun{"erase_all", {}, {"erase", "all", "--dry-run"}, "borraria: bloques 0, 1, 2"},
                      DryRun{"erase_keep", {}, {"erase", "--keep", "3", "--dry-run"}, "borraria: bloques 0, 1, 2, 4,"}),
    [](const auto &info) { return std::string(info.param.name); });

// A failed verify names the blocks that differ as --blocks takes them; a
// program of those blocks alone makes the flash hold the image again.
struct Differing {
    const char *name;
    // Given to erase as it stands; it need not be in the form that verify writes.
    const char *erased; // blocks erased after the image was programmed
    const char *line;
};

class ScriptDiffering : public ScriptJson, public ::testing::WithParamInterface<Differing> {};

// Goes round the full circle: program, spoil some blocks by erasing them, take the list out of
// verify's text, and hand that same text to --blocks. The last verify covers the whole image, so
// it also shows that the second program did no harm to the blocks it was not given.
TEST_P(ScriptDiffering, TheLineGoesBackToProgram) {
    const Differing &c = GetParam();
    ASSERT_EQ(run({"program", "WHOLE"}).status, 0);
    ASSERT_EQ(run({"erase", c.erased}).status, 0);
    RunResult v = run({"verify", "WHOLE"});
    EXPECT_EQ(v.status, 3) << v.err;
    // The leading newline ties the match to the start of a line; the line therefore cannot be the
    // first of the output.
    const std::string prefix = "\nbloques distintos: ";
    const size_t at = v.out.find(prefix);
    ASSERT_NE(at, std::string::npos) << v.out;
    // The position at is that of the newline before the line, and the prefix has 20 characters
    // with it. With at = 100 and the closing newline at 125 the list starts at 120 and has 125 -
    // 100 - 20 = 5 characters, as 4,6-7 does.
    const std::string list = v.out.substr(at + prefix.size(), v.out.find('\n', at + 1) - at - prefix.size());
    EXPECT_EQ(list, c.line);
    const json object = object_of(run({"--json", "verify", "WHOLE"}));
    std::vector<int> listed;
    // Turns the expected text into numbers, since the object gives the blocks as an array and not
    // as runs.
    ASSERT_TRUE(parse_block_list(c.line, &listed));
    EXPECT_EQ(object["blocks_differing"], json(listed));

    // Uses the list cut from the output, not the expected one, so the program's own text is what
    // gets tested as an argument.
    RunResult again = run({"--json", "program", "WHOLE", "--blocks", list});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(object_of(again)["programmed"], json(listed));
    EXPECT_EQ(run({"verify", "WHOLE"}).status, 0);
}

// The second case erases 4,6,7 and expects 4,6-7: neighbours are joined into a run even when they
// were typed one by one.
INSTANTIATE_TEST_SUITE_P(Blocks, ScriptDiffering,
                         ::testing::Values(Differing{"one", "5", "5"}, Differing{"a_run_and_one", "4,6,7", "4,6-7"},
                                           Differing{"all_four", "4-7", "4-7"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The lists' syntax both ways: what block_list_argument writes,
// parse_block_list reads back.
struct ListCase {
    const char *text;
    std::vector<int> blocks;
    const char *written;
};

// The text may change on the way, the blocks may not: 0-2,3 is read as 0, 1, 2, 3 and written as
// 0-3, since runs that touch are joined. A run of one block, 7-7, is written as the plain number.
TEST(BlockList, RunsReadAndWritten) {
    const ListCase cases[] = {
        {"3", {3}, "3"},
        {"1,4-6", {1, 4, 5, 6}, "1,4-6"},
        {"1,4,5,6", {1, 4, 5, 6}, "1,4-6"},
        {"0-2,3", {0, 1, 2, 3}, "0-3"},
        {"7-7", {7}, "7"},
        {"2,4,6", {2, 4, 6}, "2,4,6"},
    };
    for (const ListCase &c : cases) {
        std::vector<int> blocks;
        ASSERT_TRUE(parse_block_list(c.text, &blocks)) << c.text;
        EXPECT_EQ(blocks, c.blocks) << c.text;
        EXPECT_EQ(block_list_argument(blocks), c.written) << c.text;
    }
    // The whole text has to be a list: open, backward and double runs, a trailing comma, a sign, a
    // space inside and no text at all are each refused.
    for (const char *bad : {"", "4-", "-4", "6-4", "1-2-3", "a-b", "1,", "+3", "3 -4"}) {
        std::vector<int> blocks;
        EXPECT_FALSE(parse_block_list(bad, &blocks)) << bad;
    }
}

// The sums of a read, and of a program's backup, in the log and in the
// object: those of the whole flash as a read of it gives them.
TEST_F(ScriptJson, ReadAndBackupLogTheirSums) {
    const std::string log = dir.file("jobs.log");
    RunResult whole = run({"--json", "--log", log, "read", "OUT"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string crc = object_of(whole).value("crc32", "");
    // Eight hexadecimal digits. Stopping here keeps a missing key, which gives an empty text, from
    // being compared with the sums that follow.
    ASSERT_EQ(crc.size(), 8u);
    RunResult p = run({"--json", "--log", log, "program", "IMG", "--backup", dir.file("backup.bin")});
    ASSERT_EQ(p.status, 0) << p.err;
    // In the object the backup's sum is nested under backup; in the log it is a key of its own,
    // backup_crc32.
    EXPECT_EQ(object_of(p)["/backup/crc32"_json_pointer], crc);

    std::vector<json> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line, nullptr, false));
    // One JSON object a line, and the second job adds its line after the first one's: an
    // overwritten log would have only one.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["image_crc32"], crc) << lines[0].dump();
    EXPECT_EQ(lines[0]["backup_crc32"], nullptr);
    EXPECT_EQ(lines[1]["backup_crc32"], crc) << lines[1].dump();
    EXPECT_TRUE(lines[1]["image_crc32"].is_string());
    // For a read, image_crc32 is the sum of what was read; for a program it is that of the image
    // given. IMG is not the whole flash, and its sum must not be mixed up with the backup's.
    EXPECT_NE(lines[1]["image_crc32"], crc);
    // The keys the log has always had, and the backup's.
    const std::vector<std::string> keys = {"start", "command", "arguments", "cable", "idcode", "part", "image_crc32",
                                           "image_sha256", "backup_crc32", "backup_sha256", "blocks_done", "status",
                                           "seconds"};
    std::vector<std::string> seen;
    for (const auto &item : lines[1].items()) seen.push_back(item.key());
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected = keys;
    std::sort(expected.begin(), expected.end());
    // An exact match, so a key added to the log or taken from it has to be changed in the list
    // above too. Both lists are sorted first: the order of the keys is not tested.
    EXPECT_EQ(seen, expected);
}


// svf program takes the same lists: the file erases the blocks chosen and
// no other, for the menu's part and for the flash a cable reaches.
struct SvfCase {
    const char *name;
    // Added at the end of the command line; empty means the whole image.
    std::vector<std::string> choice;
    // Also decides which word the file uses for a block, as the test looks for it below.
    bool with_cable;
    // In the order in which the file erases them, since the vectors are compared element by
    // element.
    std::vector<int> erased;
};

class ScriptSvfBlocks : public ScriptJson, public ::testing::WithParamInterface<SvfCase> {};

// Checks the comments in the SVF file, one for each block erased, and does not play the file. It
// calls run_flashbox itself because run() would always add a cable, and most cases here must do
// without one.
TEST_P(ScriptSvfBlocks, ErasesTheChosenBlocksAlone) {
    const SvfCase &c = GetParam();
    // A few words in each of blocks 4 to 7 keep the file small.
    std::vector<uint16_t> words(4 * BLOCK_WORDS, 0xFFFF);
    // One word in 0x2000 gives 0x8000 / 0x2000 = 4 words in each block, 16 in all; the others stay
    // at 0xFFFF, the value of erased flash. Each block needs some words so that none is empty in
    // the image.
    for (uint32_t i = 0; i < words.size(); i += 0x2000) words[i] = test_words::image_word(i);
    const std::string image = dir.file("sparse.bin"), out = dir.file("out.svf");
    write_bytes(image, test_images::image_bytes(CPU_BASE + 4 * 0x10000, 2 * uint32_t(words.size()), words));
    std::vector<std::string> args = {"--quiet", "svf", "program", image, out, "--verify", "none"};
    args.insert(args.end(), c.choice.begin(), c.choice.end());
    if (c.with_cable) args.insert(args.begin(), {"--cable", "sim:" + flash});
    RunResult r = run_flashbox(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int> erased;
    std::ifstream in(out);
    const std::string unit = c.with_cable ? "! bloque " : "! sector ";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(unit, 0) == 0 && line.ends_with("): borrado")) erased.push_back(std::stoi(line.substr(unit.size())));
    EXPECT_EQ(erased, c.erased);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ScriptSvfBlocks,
    ::testing::Values(SvfCase{"every_block", {}, false, {4, 5, 6, 7}},
                      SvfCase{"keep", {"--keep", "5"}, false, {4, 6, 7}},
                      SvfCase{"blocks_run", {"--blocks", "5-6"}, false, {5, 6}},
                      SvfCase{"sectors", {"--sectors", "7"}, false, {7}},
                      SvfCase{"keep_with_a_cable", {"--keep", "4,7"}, true, {5, 6}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// A cable lost in the middle of a job ends the program from inside it: the
// object still comes, with the cause and where the job got to.
TEST(ScriptJsonLostCable, TheObjectNamesTheCauseAndTheBlocksLeft) {
    // Declared first and so destroyed last, after the job and the simulator that use its files.
    TempDir dir;
    write_three_sector_image(dir.file("three.bin"));
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    const std::string where = "127.0.0.1:" + std::to_string(server.port());
    // No --quiet here: the test follows the progress lines to know when to cut the connection.
    JobUnderWay job({"--cable", "remote:" + where, "--json", "program", "--verify", "spot", dir.file("three.bin")});
    // The kill has to come once the job is at work on the flash but before it is through, because
    // both block lists are expected to have something in them.
    ASSERT_TRUE(job.wait_for_line_with("programa: bloque  1 ")) << job.output();
    // SIGKILL cannot be caught, so the simulator has no chance to say goodbye and the job sees the
    // connection simply break.
    ASSERT_EQ(kill(server.pid(), SIGKILL), 0);
    EXPECT_EQ(job.wait(), 1) << job.output();
    server.stop(SIGKILL);
    // Standard output and error share the job's pipe: the object is the one
    // line that starts a JSON object.
    const std::string &output = job.output();
    // Searched from the end, past the progress lines. The newline in the pattern keeps a brace
    // inside another line from matching.
    const size_t at = output.rfind("\n{");
    ASSERT_NE(at, std::string::npos) << output;
    const json object = json::parse(output.substr(at + 1, output.find('\n', at + 1) - at - 1), nullptr, false);
    ASSERT_TRUE(object.is_object()) << output;
    EXPECT_EQ(object["status"], 1);
    EXPECT_EQ(object["blocks"], json::array({1, 2, 3}));
    EXPECT_EQ(object.value("error", "").rfind("se ha perdido la conexion con " + where + ": ", 0), 0u) << object.dump();
    std::vector<int> all = object["blocks_done"].get<std::vector<int>>();
    const std::vector<int> left = object["blocks_left"].get<std::vector<int>>();
    EXPECT_FALSE(all.empty()) << object.dump();
    EXPECT_FALSE(left.empty()) << object.dump();
    // Done followed by left must give 1, 2, 3 exactly: no block lost, none in both lists, and
    // those done coming first. With block 1 done, 1 and then 2, 3 pass.
    all.insert(all.end(), left.begin(), left.end());
    EXPECT_EQ(all, (std::vector<int>{1, 2, 3})) << object.dump();
}

} // namespace
