#include "tests/urjtag_run.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/child_stop.h"
#include "tests/support/file_text.h"
#include "tests/support/lines_of.h"

extern char **environ;

namespace {

const std::string PEER_DIR = std::string(FLASHBOX_SOURCE_DIR) + "/tests/peers/urjtag";

// The receiver's cable (TMS, TCK, TDI, TRST on data bits 0-3, TDO on status
// bit 4) through UrJTAG's Wiggler driver with a pin map; the shim's
// "flashbox" wiring is the same cable seen from the port.
const char CABLE[] = "cable WIGGLER ppdev /dev/parport0 bitmap=4,3,2,1,0,5";
// amode=16 shifts UrJTAG's byte address right by one onto A1..A23: flash
// word w is UrJTAG's address 2w and A0 stays 0.
const char BUS[] = "initbus prototype alsb=A1 amsb=A23 dlsb=D0 dmsb=D15 ncs=nCS0 noe=nOE0 nwe=nWE0 amode=16";

// What follows "text" in line, up to its end; false when line lacks it.
bool after(const std::string &line, const std::string &text, std::string *rest) {
    const size_t at = line.find(text);
    if (at == std::string::npos) return false;
    *rest = line.substr(at + text.size());
    return true;
}

uint32_t decimal(const std::string &text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

} // namespace

bool have_urjtag() {
    const char *path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/jtag").c_str(), X_OK) == 0) return true;
    return false;
}

int current_cpu() { return sched_getcpu(); }

void pin_to_cpu(pid_t pid, int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(pid, sizeof set, &set); // unpinned it is only slower
}

UrjtagRun run_urjtag(const std::string &dir, unsigned port, const std::vector<std::string> &commands, int cpu,
                     int timeout_ms) {
    UrjtagRun run;
    {
        // One file: this UrJTAG gives every file argument a chain of its own,
        // and crashes in include and script.
        std::ofstream cmds(dir + "/cmds.urj");
        cmds << CABLE << "\ndetect\n" << read_file(PEER_DIR + "/parts/l64108.urj") << BUS << "\ndetectflash 0\n";
        for (const auto &c : commands) cmds << c << "\n";
        cmds << "quit\n";
        if (!cmds) {
            run.log = "cannot write " + dir + "/cmds.urj";
            return run;
        }
    }
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "URJ_", 4) != 0) env.emplace_back(*e);
    env.push_back("LD_PRELOAD=" URJTAG_SHIM_LIBRARY);
    env.push_back("URJ_RBB_PORT=" + std::to_string(port));
    env.push_back("URJ_RBB_HOST=127.0.0.1");
    env.push_back("URJ_RBB_DEVICE=/dev/parport0");
    env.push_back("URJ_RBB_PINS=flashbox");
    // Names the part at detect (this UrJTAG has no setting for its data folder).
    env.push_back("URJ_DATA_DIR=" + PEER_DIR + "/parts/datadir");
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = "jtag", no_readline = "-n", quiet = "-q", file = "cmds.urj";
    char *argv[] = {prog.data(), no_readline.data(), quiet.data(), file.data(), nullptr};

    const std::string log_path = dir + "/urjtag.log";
    const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // jtag reads commands from a standard input that is no terminal.
        dup2(null_fd, 0);
        dup2(log_fd, 1);
        dup2(log_fd, 2);
        setpgid(0, 0);
        if (chdir(dir.c_str()) != 0) _exit(126);
        pin_to_cpu(0, cpu);
        execvpe(argv[0], argv, envp.data());
        _exit(127);
    }
    close(log_fd);
    close(null_fd);
    if (pid < 0) return run;
    run.status = wait_or_kill(pid, timeout_ms);
    run.log = read_file(log_path);
    return run;
}

UrjtagFlash urjtag_flash(const std::string &log) {
    UrjtagFlash f;
    bool query = false, region_count = false;
    std::string rest;
    for (const auto &line : lines_of(log)) {
        if (line.find("Query identification string:") != std::string::npos) query = true;
        if (line.find("Number of Erase Block Regions within device:") != std::string::npos) region_count = true;
        if (after(line, "Device Size: ", &rest)) f.size_bytes = decimal(rest);
        if (after(line, "Primary Algorithm Command Set and Control Interface ID Code: 0x", &rest))
            f.command_set = static_cast<uint16_t>(std::strtoul(rest.c_str(), nullptr, 16));
        if (after(line, "Maximum number of bytes in multi-byte program: ", &rest)) {
            const uint32_t n = decimal(rest);
            f.buffer_bytes = n > 1 ? n : 0;
        }
        if (after(line, "Erase Block Size: ", &rest)) f.regions.push_back({decimal(rest), 0});
        if (after(line, "Number of Erase Blocks: ", &rest) && !f.regions.empty()) f.regions.back().blocks = decimal(rest);
    }
    f.found = query && region_count;
    return f;
}

std::string regions_text(const std::vector<UrjtagRegion> &regions) {
    std::string text;
    for (const auto &r : regions)
        text += (text.empty() ? "" : ", ") + std::to_string(r.block_bytes) + "x" + std::to_string(r.blocks);
    return text;
}

std::vector<std::string> urjtag_errors(const std::string &log) {
    std::vector<std::string> errors;
    for (const auto &line : lines_of(log))
        if (line.rfind("error: ", 0) == 0 && line.find("/lsi/l64108/l64108") == std::string::npos)
            errors.push_back(line);
    return errors;
}

std::vector<UrjtagPeek> urjtag_peeks(const std::string &log) {
    std::vector<UrjtagPeek> peeks;
    std::string rest;
    for (const auto &line : lines_of(log)) {
        unsigned address = 0, word = 0;
        if (after(line, "URJ_BUS_READ(", &rest) && std::sscanf(rest.c_str(), "0x%x) = 0x%x", &address, &word) == 2)
            peeks.push_back({address, static_cast<uint16_t>(word)});
    }
    return peeks;
}
