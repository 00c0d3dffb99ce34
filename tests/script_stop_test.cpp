// A stop signal while a programming job has not yet erased anything, and
// while it erases: the flash keeps what it held before the signal, and the
// job says where it stopped. The backup of `program --backup` goes into a
// FIFO that the test reads, so the test knows where the job stands: a full
// FIFO holds the job in its write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/job_stop_checks.h"
#include "tests/job_under_way.h"
#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/support/flash_file.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_words::former_word;
using test_words::image_word;

using flash_file::FLASH_WORDS;
constexpr size_t BACKUP_BYTES = 12 + 2 * size_t(FLASH_WORDS); // header and the whole flash

// The job runs on the simulated receiver without a pause: it sleeps only
// while a write waits for room (seen a few times in a row, 10 ms apart).
bool job_waits_in_a_write(pid_t pid) {
    for (int i = 0; i < 3; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t paren = text.rfind(')');
        if (paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] != 'S') return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The CPU time the job has run so far, in nanoseconds, as the scheduler
// counts it: its waits in a full FIFO do not count.
uint64_t cpu_ns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    uint64_t ns = 0;
    stat >> ns;
    return ns;
}

// True once the job has ended (a zombie or gone): its CPU time stands still.
bool job_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z';
}

Bytes former_flash() { return flash_file::flash_bytes(former_word); }

// How a run of the job ended.
struct Outcome {
    int status = -1;
    std::string said;
};

// Where the signal comes.
enum class When {
    mid_backup,           // while the backup is still being read
    after_backup_read,    // every word of the backup read, its last bytes still being written
    during_a_stuck_erase, // the first erase started and never ends
};

struct Stop {
    const char *name;
    When when;
    int signal;
    const char *said;  // in the job's message
    bool flash_intact; // every former word stays
};

void PrintTo(const Stop &s, std::ostream *os) { *os << s.name; }

class StopBeforeAndDuringErase : public ::testing::TestWithParam<Stop> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        write_bytes(flash, former_flash());
        std::vector<uint16_t> words(0x8000);
        for (uint32_t i = 0; i < words.size(); ++i) words[i] = image_word(i);
        write_bytes(dir.file("img.bin"), test_images::image_bytes(0xBFC30000, 0x10000, words));
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    // The reader first: the job refuses a FIFO that nobody reads. One page:
    // a write waits until the page before is taken whole. A reader of its
    // own for each run: one that saw a run's end keeps seeing it.
    void open_reader() {
        if (reader >= 0) close(reader);
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    }
    void TearDown() override {
        if (reader >= 0) close(reader);
    }

    // Reads count bytes of the backup (fewer when it ends first or nothing
    // comes within wait_ms).
    size_t read_backup(size_t count, int wait_ms) {
        size_t got = 0;
        char buf[65536];
        while (got < count) {
            pollfd p{reader, POLLIN, 0};
            if (poll(&p, 1, wait_ms) <= 0) break;
            ssize_t n = read(reader, buf, std::min(sizeof buf, count - got));
            if (n == 0) break;
            if (n > 0) got += size_t(n);
        }
        return got;
    }
    void run_job(Outcome *o); // starts the job and signals it as the case says
    size_t queued() const {
        int n = 0;
        ioctl(reader, FIONREAD, &n);
        return size_t(n);
    }

    TempDir dir;
    std::string flash = dir.file("flash.bin");
    std::string fifo = dir.file("copia.fifo");
    int reader = -1;
};

// The stuck erase's poll lasts tens of milliseconds of the job's CPU time: a
// test held off the processor that long sees the job end by the erase's
// bound before its signal comes. That run tells nothing and is made again.
bool missed_the_erase(const Outcome &o) {
    return o.status == 1 && o.said.find("no termino de borrarse en") != std::string::npos &&
           o.said.find("interrumpido") == std::string::npos;
}
constexpr int RUNS_FOR_A_STUCK_ERASE = 5;

void StopBeforeAndDuringErase::run_job(Outcome *o) {
    const Stop &c = GetParam();
    const std::string sim = "sim:" + flash + (c.when == When::during_a_stuck_erase ? ",erase-ms=3600000" : "");
    int out = -1;
    pid_t pid = fork_in_session(nullptr, false, &out, [&] {
        std::vector<std::string> args = {FLASHBOX_BINARY, "--cable", sim, "program", dir.file("img.bin"),
                                          "--backup", fifo};
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        return 127;
    });
    ASSERT_GT(pid, 0);
    switch (c.when) {
    case When::mid_backup:
    case When::after_backup_read: {
        // The job stands still in a write once the FIFO is full: what it has
        // written then is what the test took and what the FIFO holds. Every
        // word is read once that reaches the last read run's bytes.
        const size_t at_least = c.when == When::mid_backup ? BACKUP_BYTES / 4 : BACKUP_BYTES - 2000;
        size_t taken = 0;
        while (taken + queued() < at_least) {
            size_t got = read_backup(std::min<size_t>(512, at_least - taken), 60000);
            ASSERT_GT(got, 0u) << "the backup ended early";
            taken += got;
        }
        ASSERT_TRUE(wait_until([&] { return job_waits_in_a_write(pid); }, 60000));
        ASSERT_LT(taken + queued(), BACKUP_BYTES) << "the job is still writing its backup";
        kill(pid, c.signal);
        read_backup(BACKUP_BYTES, 60000);
        break;
    }
    case When::during_a_stuck_erase: {
        ASSERT_EQ(read_backup(BACKUP_BYTES, 60000), BACKUP_BYTES);
        ASSERT_EQ(read_backup(1, 60000), 0u) << "the backup ends there";
        // The erase starts a few scans after the backup ends and polls the
        // stuck sector for the CFI bound, 16.4 s of simulated time: 16.4
        // million port accesses, about 4 % of the 427 million that reading
        // the backup took. Once the job has run another 0.5 % of the CPU
        // time it took up to here, it is inside that poll on any machine,
        // fast or slow.
        const uint64_t backup_ns = cpu_ns(pid);
        ASSERT_GT(backup_ns, 0u) << "the scheduler's counts of the job";
        ASSERT_TRUE(wait_until([&] { return job_ended(pid) || cpu_ns(pid) >= backup_ns + backup_ns / 200; }, 60000));
        kill(pid, c.signal);
        break;
    }
    }
    o->status = wait_child(pid);
    o->said = drain(out, 10000);
    close(out);
}

TEST_P(StopBeforeAndDuringErase, LeavesTheFlashAsTheMessageSays) {
    const Stop &c = GetParam();
    Outcome o;
    for (int run = 0; run < RUNS_FOR_A_STUCK_ERASE; ++run) {
        write_bytes(flash, former_flash());
        ASSERT_NO_FATAL_FAILURE(open_reader());
        ASSERT_NO_FATAL_FAILURE(run_job(&o));
        if (c.when != When::during_a_stuck_erase || !missed_the_erase(o)) break;
    }
    EXPECT_EQ(o.status, 128 + c.signal) << o.said;
    EXPECT_NE(o.said.find(c.said), std::string::npos) << o.said;
    const Bytes now = file_bytes(flash);
    ASSERT_EQ(now.size(), 2 * size_t(FLASH_WORDS));
    if (c.flash_intact) {
        EXPECT_TRUE(now == former_flash()) << "no sector was erased";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopBeforeAndDuringErase,
    ::testing::Values(
        Stop{"SigintMidBackup", When::mid_backup, SIGINT,
             "interrumpido por la senal 2; la copia " /* name */, true},
        Stop{"SigtermMidBackupTouchedNoSector", When::mid_backup, SIGTERM,
             "no se ha completado; ningun bloque se ha tocado", true},
        Stop{"SigintAfterTheBackupIsRead", When::after_backup_read, SIGINT,
             "interrumpido por la senal 2; bloques terminados: ninguno; para seguir: --blocks 3\n", true},
        Stop{"SighupAfterTheBackupIsRead", When::after_backup_read, SIGHUP,
             "interrumpido por la senal 1; bloques terminados: ninguno; para seguir: --blocks 3\n", true},
        Stop{"SigintDuringAStuckErase", When::during_a_stuck_erase, SIGINT,
             "interrumpido por la senal 2 durante el borrado del bloque 3; bloques terminados: ninguno; bloque 3 a "
             "medias; para seguir: --blocks 3\n",
             false}),
    [](const auto &info) { return std::string(info.param.name); });

// A stop signal once a job has named its first sector done. The job runs on
// receiver-sim, held still while the signal comes, so the job stands in a
// later sector when it takes it. One line names the signal, the sectors
// done, the one half done and how to go on; the --log line has 128 + N and
// the sectors done.
struct LaterStop {
    const char *name;
    int signal;
    bool erase; // erase 1,2,3 instead of programming sectors 1 to 3
};
void PrintTo(const LaterStop &s, std::ostream *os) { *os << s.name; }
class StopAfterASector : public ::testing::TestWithParam<LaterStop> {};

TEST_P(StopAfterASector, NamesTheSectorsDoneAndHowToGoOn) {
    const int sig = GetParam().signal;
    TempDir dir;
    write_three_sector_image(dir.file("three.bin"));
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    const std::string log = dir.file("jobs.log");
    const std::string progress = GetParam().erase ? "borrado" : "programa";
    std::vector<std::string> args = {"--cable", "remote:127.0.0.1:" + std::to_string(server.port()), "--log", log};
    if (GetParam().erase) args.insert(args.end(), {"erase", "1,2,3"});
    else args.insert(args.end(), {"program", "--verify", "spot", dir.file("three.bin")});
    JobUnderWay job(args);
    ASSERT_TRUE(job.wait_for_line_with(progress + ": bloque  1 ")) << job.output();
    ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
    ASSERT_EQ(kill(job.pid(), sig), 0);
    ASSERT_EQ(kill(server.pid(), SIGCONT), 0);
    EXPECT_EQ(job.wait(), 128 + sig) << job.output();
    const std::vector<int> done = blocks_in_progress_lines(job.output(), progress);
    ASSERT_GE(done.size(), 1u) << job.output();
    ASSERT_LT(done.size(), 3u) << job.output();
    const std::string line = last_line(job.output());
    const char *continue_with = GetParam().erase ? "erase " : "--blocks ";
    const std::string account = stop_account({1, 2, 3}, done.size(), continue_with);
    // At a word, when the erase under way ends, or (the signal came as the
    // job left the sector before) before the next erase starts.
    const std::string cause = "flashbox: interrumpido por la senal " + std::to_string(sig);
    const std::string during = cause + " durante el borrado del bloque " + std::to_string(done.size() + 1);
    const std::string before = cause + stop_account({1, 2, 3}, done.size(), continue_with, false);
    EXPECT_TRUE(line == cause + account || line == during + account || line == before) << line;
    std::string rest = std::regex_replace(job.output(), std::regex(progress + ": bloque [^\n]*\n"), "");
    EXPECT_EQ(rest, line + "\n");
    job_stop_checks::expect_log_line(log, block_names(done), 128 + sig);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopAfterASector,
                         ::testing::Values(LaterStop{"SigintInAProgram", SIGINT, false},
                                           LaterStop{"SigtermInAProgram", SIGTERM, false},
                                           LaterStop{"SighupInAProgram", SIGHUP, false},
                                           LaterStop{"SigintInAnErase", SIGINT, true},
                                           LaterStop{"SigtermInAnErase", SIGTERM, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
