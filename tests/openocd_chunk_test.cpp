// The openocd: cable's SVF chunks without OpenOCD: a stand-in Tcl server
// answers like OpenOCD 0.12 and keeps every chunk file it is asked to play,
// so the statements, their TDO and MASK digits and their TCK counts are
// checked on any machine.
#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "flash/block_commands.h"
#include "flash/boundary_scan.h"
#include "flash/pipelined_read.h"
#include "adapters/cable_openocd.h"
#include "cable/scan_cable.h"
#include "recorders/svf_writer.h"
#include "cable/tck_period.h"
#include "host/program_end.h"
#include "jtag/scan.h"
#include "tests/support/count_of.h"
#include "tests/support/lines_of.h"
#include "tests/tcl_stand_in.h"
#include "tests/temp_dir.h"
#include "tests/support/file_text.h"
#include "tests/test_support.h"

namespace {

// A chunk as the server found it when asked to play it.
struct PlayedChunk {
    std::string path;
    std::string text;
    unsigned mode = 0;
};

class ChunkServer {
  public:
    // speed_reply: the answer to `adapter speed`; svf_replies: one per play
    // after the opening's proof, in turn (then success); scan_replies: one
    // per flashbox_scans request in turn (then "0 {}"). bind_any: listen on
    // every address.
    ChunkServer(std::string speed_reply, std::vector<std::string> svf_replies = {},
                std::vector<std::string> scan_replies = {}, bool bind_any = false)
        : speed_(std::move(speed_reply)), svf_(std::move(svf_replies)), scans_(std::move(scan_replies)),
          listener_(bind_any) {
        listener_.serve_one([this](int fd) { serve(fd); });
    }
    ~ChunkServer() {
        // The cable may still hold its connection: the server lets go first.
        int fd = connection_.load();
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    std::string address(const std::string &host = "127.0.0.1") const { return listener_.address(host); }
    // The answer to the opening's proof (default: success).
    void answer_proof_with(const std::string &reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        proof_reply_ = reply;
    }
    // The chunks played after the opening's proof.
    std::vector<PlayedChunk> chunks() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::vector<PlayedChunk>(chunks_.begin() + (chunks_.empty() ? 0 : 1), chunks_.end());
    }
    // The first chunk, played at the cable's opening.
    PlayedChunk proof() {
        std::lock_guard<std::mutex> lock(mutex_);
        return chunks_.empty() ? PlayedChunk{} : chunks_[0];
    }
    std::vector<std::string> scan_requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return scan_requests_;
    }

  private:
    std::string answer(const std::string &request) {
        if (request.find("{jtag names}") != std::string::npos) return TCL_OPENING_REPLIES[0];
        if (request.find("{scan_chain}") != std::string::npos) return TCL_OPENING_REPLIES[1];
        if (request.find("{reset_config}") != std::string::npos) return TCL_OPENING_REPLIES[2];
        if (request.find("proc flashbox_scans") != std::string::npos) return TCL_OPENING_REPLIES[3];
        if (request.find("{adapter speed}") != std::string::npos) return speed_;
        if (request.find("{info commands svf}") != std::string::npos) return "0 svf";
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string svf = "{svf -tap l64108.tap ";
        size_t at = request.find(svf);
        if (at != std::string::npos) {
            PlayedChunk c;
            size_t end = request.find(" quiet}", at);
            if (end == std::string::npos) return "1 {svf: without quiet}";
            c.path = request.substr(at + svf.size(), end - at - svf.size());
            // The name is one Tcl word: in braces, as a plain folder's is.
            if (c.path.size() >= 2 && c.path.front() == '{' && c.path.back() == '}')
                c.path = c.path.substr(1, c.path.size() - 2);
            c.text = read_file(c.path);
            struct stat st {};
            if (stat(c.path.c_str(), &st) == 0) c.mode = st.st_mode & 07777;
            chunks_.push_back(c);
            size_t n = chunks_.size() - 1;
            if (n-- == 0) return proof_reply_;
            return n < svf_.size() ? svf_[n]
                                   : "0 {\r\nTime used: 0m0s0ms \nsvf file programmed successfully for 1 commands\n}";
        }
        scan_requests_.push_back(request);
        size_t n = scan_requests_.size() - 1;
        return n < scans_.size() ? scans_[n] : "0 {}";
    }
    void serve(int fd) {
        connection_ = fd;
        std::string pending, request;
        while (next_tcl_request(fd, &pending, &request)) send_tcl_reply(fd, answer(request));
        connection_ = -1;
    }
    std::string speed_;
    std::string proof_reply_ = "0 {\r\nTime used: 0m0s0ms \nsvf file programmed successfully for 4 commands\n}";
    std::vector<std::string> svf_, scans_;
    std::mutex mutex_;
    std::vector<PlayedChunk> chunks_;
    std::vector<std::string> scan_requests_;
    std::atomic<int> connection_{-1};
    TclListener listener_;
};

// EXTEST, then forty words programmed in unlock bypass: scans that need
// nothing back, which the cable queues for one chunk.
void program_forty_words_unchecked() {
    scan_ir(IR_EXTEST);
    begin_programming(ProgramMethod::unlock_bypass);
    for (uint32_t w = 0; w < 40; ++w) program_word(ProgramMethod::unlock_bypass, 0x8000 + w, 0, 0, 0);
    end_programming(ProgramMethod::unlock_bypass);
}

// The 93 digits of a 372-bit field whose bit k is bits[k], most significant
// digit first, as SVF writes it (computed here, not by the tool's writer).
std::string field_digits(const std::vector<uint8_t> &bits) {
    std::string out;
    for (int d = 92; d >= 0; --d) {
        int v = 0;
        for (int b = 3; b >= 0; --b) {
            size_t k = static_cast<size_t>(4 * d + b);
            v = v << 1 | (k < bits.size() ? bits[k] : 0);
        }
        out += "0123456789ABCDEF"[v];
    }
    return out;
}

class OpenOcdChunks : public ::testing::Test {
  protected:
    void SetUp() override {
        catch_program_end();
        former_period = scan_level_tck_period_ns;
        init_boundary_cells();
    }
    void TearDown() override {
        run_program_end_hooks();
        scan_level_tck_period_ns = former_period;
    }
    uint32_t former_period = 0;
};

TEST_F(OpenOcdChunks, ACheckedScanCarriesTdoAndMaskOnItsCellsOnly) {
    ChunkServer server("0 {adapter speed: 30000 kHz\n}");
    std::string error;
    ASSERT_EQ(open_openocd_cable(server.address(), &error), 0) << error;
    ASSERT_TRUE(openocd_plays_svf());
    std::vector<uint8_t> tdi(372, 0);
    tdi[0] = tdi[5] = tdi[371] = 1;
    // Checked cells at both ends of the register and in the middle.
    const uint16_t positions[] = {0, 1, 4, 180, 182, 371};
    const uint8_t expected[] = {1, 0, 1, 1, 0, 1};
    openocd_ir_scan(0);
    openocd_dr_check(tdi.data(), 372, positions, 6, expected);
    openocd_flush();
    EXPECT_FALSE(openocd_checks_failed());
    std::vector<PlayedChunk> played = server.chunks();
    ASSERT_EQ(played.size(), 1u);
    std::vector<uint8_t> tdo(372, 0), mask(372, 0);
    for (int i = 0; i < 6; ++i) {
        tdo[positions[i]] = expected[i];
        mask[positions[i]] = 1;
    }
    // The player resets the TAP first: the chunk loads what the TAP held
    // (IDCODE after the cable's opening), then EXTEST.
    EXPECT_EQ(played[0].text, "ENDIR IDLE;\nENDDR IDLE;\nSIR 3 TDI (5);\nSIR 3 TDI (0);\nSDR 372 TDI (" +
                                  field_digits(tdi) + ") TDO (" + field_digits(tdo) + ") MASK (" +
                                  field_digits(mask) + ");\n");
    EXPECT_EQ(played[0].mode, 0600u) << "private to this user";
    EXPECT_EQ(server.scan_requests(), std::vector<std::string>{}) << "nothing went by drscan";
}

// Before any job starts the opening plays a chunk that changes nothing
// (the IDCODE register under a mask of zeros: another chip is still
// served), from the very file every later chunk is written to.
TEST_F(OpenOcdChunks, TheOpeningProvesTheChunkFileWithAChunkThatChangesNothing) {
    ChunkServer server("0 {adapter speed: 30000 kHz\n}");
    std::string error;
    ASSERT_EQ(open_openocd_cable(server.address(), &error), 0) << error;
    const PlayedChunk proof = server.proof();
    EXPECT_EQ(proof.text, "ENDIR IDLE;\nENDDR IDLE;\nSIR 3 TDI (5);\n"
                          "SDR 32 TDI (00000000) TDO (00000000) MASK (00000000);\n");
    EXPECT_EQ(proof.mode, 0600u);
    program_forty_words_unchecked();
    scan_flush();
    std::vector<PlayedChunk> played = server.chunks();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].path, proof.path) << "the file proven is the file used";
    EXPECT_EQ(server.scan_requests(), std::vector<std::string>{}) << "nothing went by drscan";
}

struct ProofCase {
    const char *name;
    bool missing_folder;    // TMPDIR names a folder that does not exist
    const char *proof_reply; // OpenOCD's answer to the first play
    const char *scan_reply;  // to the scan that follows a failed play
    const char *failure;     // after "flashbox: ", with FOLDER and CHUNK standing for the names
    size_t scans;            // Tcl requests after the opening's questions
};

void PrintTo(const ProofCase &c, std::ostream *os) { *os << c.name; }

class OpenOcdChunkProof : public OpenOcdChunks, public ::testing::WithParamInterface<ProofCase> {
  protected:
    void SetUp() override {
        OpenOcdChunks::SetUp();
        const char *former = std::getenv("TMPDIR");
        had_tmpdir = former != nullptr;
        if (former) former_tmpdir = former;
    }
    void TearDown() override {
        if (had_tmpdir) setenv("TMPDIR", former_tmpdir.c_str(), 1);
        else unsetenv("TMPDIR");
        OpenOcdChunks::TearDown();
    }
    bool had_tmpdir = false;
    std::string former_tmpdir;
};

// A chunk path that cannot be proven refuses the cable at its opening,
// before any job could erase: one line that says what to do, status 1,
// the file gone.
TEST_P(OpenOcdChunkProof, RefusesTheCableBeforeAnyJob) {
    const ProofCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string folder = c.missing_folder ? dir.file("missing") : dir.path();
    setenv("TMPDIR", folder.c_str(), 1);
    ChunkServer server("0 {adapter speed: 30000 kHz\n}", {}, {c.scan_reply});
    server.answer_proof_with(c.proof_reply);
    std::string error;
    EXPECT_EQ(open_openocd_cable(server.address(), &error), EXIT_STATUS_FAILURE);
    const std::string chunk = server.proof().path;
    std::string expected = std::string("flashbox: ") + c.failure;
    for (auto [name, value] : {std::pair<std::string, std::string>{"FOLDER", folder}, {"CHUNK", chunk},
                               {"WHERE", server.address().substr(1)}})
        if (expected.find(name) != std::string::npos) expected.replace(expected.find(name), name.size(), value);
    EXPECT_EQ(error, expected);
    EXPECT_EQ(server.scan_requests().size(), c.scans) << "nothing more was sent";
    EXPECT_EQ(server.chunks().size(), 0u);
    if (!c.missing_folder) {
        EXPECT_EQ(chunk.rfind(folder + "/flashbox-", 0), 0u) << chunk;
        EXPECT_FALSE(file_exists(chunk)) << "no chunk file left";
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, OpenOcdChunkProof,
    ::testing::Values(
        ProofCase{"AFolderThatDoesNotExist", true, "", "",
                  "no se puede crear el fichero SVF temporal para OpenOCD en FOLDER: no existe; haz que TMPDIR "
                  "nombre una carpeta que exista y que OpenOCD pueda leer",
                  0},
        // What OpenOCD 0.12 answers when it cannot open the file.
        ProofCase{"AFileOpenOcdCannotOpen", false, "-601 {}", "",
                  "OpenOCD en WHERE no puede leer el fichero SVF temporal CHUNK; haz que TMPDIR nombre una "
                  "carpeta que OpenOCD pueda leer (el fichero es solo de tu usuario: OpenOCD debe ejecutarse con "
                  "tu usuario o como root)",
                  0},
        ProofCase{"AnAdapterThatIsGone", false, "-4 {\r\nsvf file programmed failed\n}",
                  "1 {pathmove: jtag execute failed}",
                  "OpenOCD en WHERE ha perdido su adaptador JTAG (pathmove: jtag execute failed); hay que "
                  "reiniciar OpenOCD",
                  1},
        ProofCase{"APlayThatFailsOtherwise", false, "-4 {\r\nsvf file programmed failed\n}", "0 {6139d06d}",
                  "OpenOCD en WHERE: la ejecucion SVF ha fallado: svf file programmed failed", 1}),
    [](const auto &info) { return std::string(info.param.name); });

struct ClockCase {
    const char *name;
    const char *speed_reply;
    int settle_tck; // the 1 us between a read's address and its capture
    int word_tck;   // idle after a word, for a typical program time of 40 us
};

void PrintTo(const ClockCase &c, std::ostream *os) { *os << c.name; }

class OpenOcdChunkClock : public OpenOcdChunks, public ::testing::WithParamInterface<ClockCase> {};

// The waits in a chunk are TCK counts at the clock OpenOCD reports, never
// shorter in time at that clock.
TEST_P(OpenOcdChunkClock, CountsEveryWaitInCyclesOfTheAdaptersClock) {
    ChunkServer server(GetParam().speed_reply);
    std::string error;
    ASSERT_EQ(open_openocd_cable(server.address(), &error), 0) << error;
    scan_ir(IR_EXTEST);
    // Enough words that the run goes to a chunk, each with its wait.
    begin_programming(ProgramMethod::unlock_bypass);
    for (uint32_t w = 0; w < 40; ++w)
        program_word(ProgramMethod::unlock_bypass, 0x8000 + w, static_cast<uint16_t>(w), 40, 0);
    end_programming(ProgramMethod::unlock_bypass);
    scan_flush();
    const uint16_t expected[3] = {0x1234, 0x5678, 0x9ABC};
    uint16_t got[3] = {};
    read_words_expecting(0x8000, 3, expected, got);
    std::vector<PlayedChunk> played = server.chunks();
    ASSERT_EQ(played.size(), 2u) << "the programming, then the checked reads";
    const std::string &program = played[0].text;
    if (GetParam().word_tck > 0)
        EXPECT_EQ(count_of(program, "RUNTEST IDLE " + std::to_string(GetParam().word_tck) + " TCK;\n"), 40u) << program;
    else
        EXPECT_EQ(count_of(program, "RUNTEST"), 0u) << program;
    EXPECT_EQ(count_of(program, "SEC"), 0u);
    const std::string &reads = played[1].text;
    EXPECT_EQ(count_of(reads, "RUNTEST IDLE " + std::to_string(GetParam().settle_tck) + " TCK;\n"), 3u) << reads;
    EXPECT_EQ(count_of(reads, " TDO ("), 3u);
    EXPECT_EQ(got[0], 0x1234);
    EXPECT_EQ(got[2], 0x9ABC);
}

// 16 MHz: 62 ns, 1000 ns in 17 cycles, 40 us in 646 (744 of them, or
// more, the two scans up to the end of the next command's strobe: no
// idle). 1 MHz: 1 and 40 (no idle). No clock: the tool's shortest period,
// 10 ns.
INSTANTIATE_TEST_SUITE_P(Clocks, OpenOcdChunkClock,
                         ::testing::Values(ClockCase{"ThirtyMegahertz", "0 {adapter speed: 30000 kHz\n}", 31, 1213 - 744},
                                           ClockCase{"SixteenMegahertz", "0 {adapter speed: 16000 kHz\n}", 17, 0},
                                           ClockCase{"OneMegahertz", "0 {adapter speed: 1000 kHz\n}", 1, 0},
                                           ClockCase{"NoClockKnown", "-4 {}", 100, 4000 - 744},
                                           ClockCase{"AdaptiveClock", "0 {adapter speed: RCLK - adaptive\n}", 100,
                                                     4000 - 744}),
                         [](const auto &info) { return std::string(info.param.name); });

// A chunk whose checks fail is read again by drscan: the words read then
// name the differences.
TEST_F(OpenOcdChunks, AFailedCheckIsReadAgainByDrscan) {
    // The drscan reply: two captured fields whose data-in cells hold words.
    auto field = [](uint16_t word) {
        std::vector<uint8_t> bits(372, 0);
        for (int i = 0; i < 16; ++i) bits[DATA_IN_CELLS[i]] = (word >> i) & 1;
        std::string hex = field_digits(bits);
        for (char &c : hex) c = static_cast<char>(std::tolower(c));
        return "0" + hex; // OpenOCD prints whole bytes: 94 digits
    };
    ChunkServer server("0 {adapter speed: 30000 kHz\n}", {"-4 {\r\nTime used: 0m0s0ms \nsvf file programmed failed\n}"},
                       {"0 {" + field(0x1234) + " " + field(0x5670) + "}"});
    std::string error;
    ASSERT_EQ(open_openocd_cable(server.address(), &error), 0) << error;
    scan_ir(IR_EXTEST);
    const uint16_t expected[2] = {0x1234, 0x5678};
    uint16_t got[2] = {};
    read_words_expecting(0x8000, 2, expected, got);
    EXPECT_EQ(got[0], 0x1234);
    EXPECT_EQ(got[1], 0x5670) << "the word as the flash holds it";
    ASSERT_EQ(server.chunks().size(), 1u);
    std::vector<std::string> scans = server.scan_requests();
    ASSERT_EQ(scans.size(), 1u);
    // After a play OpenOCD must be told the instruction before a drscan.
    EXPECT_EQ(scans[0].rfind("list [catch {flashbox_scans l64108.tap {i 3 0x0 d 372 ", 0), 0u) << scans[0];
    EXPECT_EQ(count_of(scans[0], " c 372 "), 2u);
}

TEST_F(OpenOcdChunks, AChunkWithoutChecksThatFailsEndsTheRunInOneLine) {
    ChunkServer server("0 {adapter speed: 30000 kHz\n}", {"-4 {\r\nsvf file programmed failed\n}"});
    std::string error;
    ASSERT_EQ(open_openocd_cable(server.address(), &error), 0) << error;
    program_forty_words_unchecked();
    ::testing::internal::CaptureStderr();
    int status = status_of([] { scan_flush(); });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, EXIT_STATUS_FAILURE);
    EXPECT_NE(err.find("la ejecucion SVF ha fallado: svf file programmed failed"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Reads and polls stay drscans, a short run too; a long programming run is
// cut only where the bus rests, into several chunks.
TEST_F(OpenOcdChunks, ReadsStayDrscansAndLongRunsAreCutWhereTheBusRests) {
    const std::string zeros(94, '0');
    ChunkServer server("0 {adapter speed: 30000 kHz\n}", {},
                       {"0 {" + zeros + " " + zeros + " " + zeros + " " + zeros + "}"});
    std::string error;
    ASSERT_EQ(open_openocd_cable(server.address(), &error), 0) << error;
    scan_ir(IR_EXTEST);
    uint16_t words[4];
    read_words_pipelined(0x8000, 4, words);
    bus_write_word(0x555, 0xF0);
    scan_flush();
    EXPECT_EQ(server.chunks().size(), 0u);
    EXPECT_EQ(server.scan_requests().size(), 2u);
    begin_programming(ProgramMethod::unlock_bypass);
    for (uint32_t w = 0; w < 5000; ++w)
        program_word(ProgramMethod::unlock_bypass, 0x8000 + w, static_cast<uint16_t>(w), 0, 0);
    end_programming(ProgramMethod::unlock_bypass);
    scan_flush();
    std::vector<PlayedChunk> played = server.chunks();
    ASSERT_GE(played.size(), 2u);
    size_t sdr = 0;
    for (const PlayedChunk &c : played) {
        sdr += count_of(c.text, "SDR 372 ");
        EXPECT_EQ(c.text.rfind("ENDIR IDLE;\nENDDR IDLE;\nSIR 3 TDI (0);\n", 0), 0u) << "each piece loads EXTEST";
        // Each piece ends after a whole bus cycle: its last scan has CE#
        // (cell 246) and WE# (cell 215) high.
        std::vector<std::string> lines = lines_of(c.text);
        ASSERT_FALSE(lines.empty());
        // A scan in every 256 reads TDO back under a mask of zeros, so that
        // the adapter waits for the target now and then.
        int unread = 0, longest = 0;
        for (const std::string &line : lines) {
            if (line.rfind("SDR ", 0) != 0) continue;
            if (line.find(" TDO (") != std::string::npos) {
                EXPECT_EQ(line.substr(line.find(" MASK (") + 7, 93), std::string(93, '0')) << "it checks nothing";
                unread = 0;
            } else {
                longest = std::max(longest, ++unread);
            }
        }
        EXPECT_EQ(longest, 255);
        const std::string &last = lines.back();
        ASSERT_EQ(last.rfind("SDR 372 TDI (", 0), 0u) << last;
        std::string digits = last.substr(13, 93);
        auto bit = [&](int k) { return (std::stoi(std::string(1, digits[92 - k / 4]), nullptr, 16) >> (k % 4)) & 1; };
        EXPECT_EQ(bit(246), 1);
        EXPECT_EQ(bit(215), 1);
    }
    EXPECT_EQ(sdr, 20u + 4u * 5000u) << "every scan played once";
}

TEST_F(OpenOcdChunks, TheChunkFileIsGoneAtTheProgramsEnd) {
    ChunkServer server("0 {adapter speed: 30000 kHz\n}");
    std::string error;
    ASSERT_EQ(open_openocd_cable(server.address(), &error), 0) << error;
    program_forty_words_unchecked();
    scan_flush();
    ASSERT_EQ(server.chunks().size(), 1u);
    std::string path = server.chunks()[0].path;
    EXPECT_TRUE(file_exists(path));
    run_program_end_hooks();
    EXPECT_FALSE(file_exists(path));
}

// A machine address that is not loopback, or "" when there is none.
std::string own_other_address() {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::string found;
    for (ifaddrs *i = list; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        auto *a = reinterpret_cast<sockaddr_in *>(i->ifa_addr);
        if ((ntohl(a->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        found = text;
    }
    freeifaddrs(list);
    return found;
}

TEST_F(OpenOcdChunks, AnOpenOcdOnAnotherHostGetsEveryScanByTclAndIsToldOnce) {
    std::string other = own_other_address();
    if (other.empty()) GTEST_SKIP() << "this machine has no address but loopback";
    // The last word's status is read before the bypass exit: a field of
    // zeros, its data (0) on DQ7, so it is done.
    ChunkServer server("0 {adapter speed: 30000 kHz\n}", {}, {"0 {" + std::string(94, '0') + "}"}, true);
    std::string error;
    ::testing::internal::CaptureStderr();
    int opened = open_openocd_cable(server.address(other), &error);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened, 0) << error;
    EXPECT_EQ(err, "flashbox: OpenOCD en " + other + ":" + server.address(other).substr(other.size() + 2) +
                       " no esta en este equipo y no puede leer sus ficheros SVF: cada exploracion va por separado "
                       "(mas lento)\n");
    EXPECT_FALSE(openocd_plays_svf());
    EXPECT_FALSE(scan_cable_checks());
    program_forty_words_unchecked();
    scan_flush();
    EXPECT_EQ(server.chunks().size(), 0u);
    EXPECT_FALSE(server.scan_requests().empty());
}

} // namespace
