// The openocd: cable. Every request runs a small Tcl procedure, defined
// once per connection, over a list of operations: OpenOCD executes its own
// queue at each irscan, drscan and runtest, so a request of many scans
// leaves only the adapter's round trips, not the network's.
//
// That is still one adapter round trip per scan. Runs of scans that hand
// nothing back (programming) or that only check what they read (verify) go
// instead as SVF chunks: a private file on this machine that OpenOCD's own
// player runs (`svf -tap l64108.tap FILE quiet`), queueing up to 1 MiB of
// scans or 512 checks per adapter round trip. Reads and status polls, whose
// bits the job needs, stay drscans. An OpenOCD on another machine cannot
// read our files: it gets every scan by Tcl.
#include "adapters/cable_openocd.h"
#include "cable/cable.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cable/cable_lost.h"
#include "cable/instruction_cache.h"
#include "cable/cable_settings.h"
#include "adapters/expected_tdo.h"
#include "cable/field_hex.h"
#include "adapters/openocd_rpc.h"
#include "cable/scan_cable.h"
#include "recorders/svf_writer.h"
#include "cable/tck_period.h"
#include "host/private_file.h"
#include "host/program_end.h"
#include "host/server_lock.h"
#include "host/tcp_connect.h"
#include "host/tcp_port.h"
#include "host/tcp_socket.h"

const char OPENOCD_TAP[] = "l64108.tap";

namespace {

constexpr const char *DEFAULT_HOST = "127.0.0.1";
constexpr const char *DEFAULT_PORT = "6666";
constexpr int CONNECT_TIMEOUT_MS = 5000;
constexpr int L64108_IR_LENGTH = 3;
// What Test-Logic-Reset makes current in the L64108.
constexpr unsigned IDCODE_AFTER_RESET = 0x5;

// A request holds at most this many operations: enough to hide the TCP round
// trip behind the adapter's work, small enough that a slow adapter answers
// well within the reply bound.
constexpr int MAX_QUEUED_OPERATIONS = 512;

// The operations, three words each: op, length, value.
//   d / c  drscan without / with its result kept
//   i      irscan      r  runtest      t  TMS reset
//   a / n  TRST asserted / released
const char SCAN_PROCEDURE[] =
    "proc flashbox_scans {tap ops} {\n"
    "  set out {}\n"
    "  foreach {op n v} $ops {\n"
    "    switch -- $op {\n"
    "      d { drscan $tap $n $v }\n"
    "      c { lappend out [drscan $tap $n $v] }\n"
    "      i { irscan $tap $v }\n"
    "      r { runtest $n }\n"
    "      t { pathmove RESET }\n"
    "      a { adapter assert trst }\n"
    "      n { adapter deassert trst }\n"
    "      default { error \"flashbox_scans: $op\" }\n"
    "    }\n"
    "  }\n"
    "  return $out\n"
    "}";

// Operations held until the cable knows where they go: a run of scans
// that neither captures nor checks may be the start of a programming run
// (an SVF chunk) or the address scan before a read (Tcl, with its
// captures). Past this many, the run goes to a chunk.
constexpr size_t UNDECIDED_LIMIT = 64;

// A chunk is played at the next point where the bus rests once it holds
// this many scans: a few seconds on the slowest adapters, well inside the
// reply bound, and about 100 ms of TCK at 30 MHz.
constexpr int CHUNK_SCANS = 8192;

// Programming scans read nothing back; one in this many reads its TDO
// (checking nothing) so that the adapter keeps pace with the target.
constexpr int READ_BACK_EVERY = 256;

// Where the queued operations go.
enum class Route {
    NONE,      // nothing queued
    UNDECIDED, // held operations only (no capture, no check)
    TCL,       // a Tcl request: captures, resets, TRST
    SVF,       // a chunk: scans without capture, checks, idle cycles
};

// The first chunk, played at the cable's opening: it changes nothing (the
// IDCODE register, read under a mask of zeros, so that another chip is
// still served), and it proves before any job starts that OpenOCD can open
// and play the file every later chunk is written to.
constexpr int IDCODE_LENGTH = 32;

// An operation held while the route is undecided.
struct HeldOp {
    char kind; // i irscan (value in length), d drscan, r runtest (cycles in length)
    int length;
    std::vector<uint8_t> bits;
};

struct SvfChunk {
    bool allowed = false; // OpenOCD runs on this machine: it reads our files
    Route route = Route::NONE;
    std::vector<HeldOp> held;
    std::string text; // the chunk's statements
    int scans = 0;
    int checks = 0;
    int scans_unread = 0; // scans since the last one whose TDO the adapter read
    bool failed = false; // a chunk with checks failed since the last question
    PrivateFile file;
    uint32_t former_period_ns = 0;
};

// Where a captured field goes: whole, or only the bits at positions.
struct Capture {
    uint8_t *bits;
    int length;
    std::vector<uint16_t> positions;
};

struct OpenOcdCable {
    int fd = -1;
    std::string where; // HOST:PORT, for the messages
    bool has_trst = false;
    std::string ops;
    int op_count = 0;
    std::vector<Capture> captures;
    // ir: the instruction the TAP holds after what is queued (IDCODE after a
    // reset). Known only when OpenOCD knows it too: not after a reset or an SVF
    // play (whose player starts with a reset of its own), and then OpenOCD
    // 0.12 aborts on a drscan until an irscan has been made.
    InstructionCache ir{false, 0x5};
    // TRST held low: OpenOCD 0.12 aborts on any scan while it asserts TRST.
    bool trst_held = false;
};

OpenOcdCable ocd;
SvfChunk chunk;
// This process's hold on the OpenOCD it drives.
ServerLock server_lock;

[[noreturn]] void fail(const std::string &line) {
    if (ocd.fd >= 0) tcp_close(ocd.fd);
    ocd.fd = -1;
    // Every cable ends a job the same way: the line says what the job had
    // finished, so that the user knows what the flash holds.
    end_for_lost_cable(line);
}

[[noreturn]] void lost(const std::string &why) {
    fail("flashbox: se ha perdido la conexion con OpenOCD en " + ocd.where + ": " + why);
}

std::string one_line(const std::string &result);

// In place of OpenOCD's words when it has none.
constexpr const char NO_TEXT[] = "sus exploraciones fallan sin texto";

[[noreturn]] void adapter_lost(const std::string &said) {
    fail("flashbox: OpenOCD en " + ocd.where + " ha perdido su adaptador JTAG (" + said + "); hay que reiniciar OpenOCD");
}

// A scan that failed with no text: OpenOCD 0.12's irscan and runtest give
// none when their queue fails (the cause goes to OpenOCD's log only), as
// they do once the adapter is gone. A Tcl reset then says what OpenOCD
// says of its adapter; the job ends either way.
[[noreturn]] void failed_without_text(const char *what) {
    // No reset while TRST is held: OpenOCD 0.12 aborts on it.
    if (ocd.trst_held) adapter_lost(NO_TEXT);
    std::string probe;
    RpcOutcome outcome = rpc_call(ocd.fd, std::string("flashbox_scans ") + OPENOCD_TAP + " {t 0 0 }",
                                  cable_settings.openocd_reply_timeout_ms, &probe);
    if (outcome == RpcOutcome::LOST) lost(probe);
    if (outcome == RpcOutcome::TCL_ERROR && probe.find("jtag execute failed") != std::string::npos)
        adapter_lost(one_line(probe));
    if (outcome == RpcOutcome::TCL_ERROR && one_line(probe).empty())
        adapter_lost(NO_TEXT);
    fail("flashbox: OpenOCD en " + ocd.where + ": " + what + " sin que OpenOCD diga por que; su registro lo dice");
}

// A call whose failure ends the run; its result on success.
std::string call_or_end(const std::string &command, const char *what) {
    std::string result;
    RpcOutcome outcome = rpc_call(ocd.fd, command, cable_settings.openocd_reply_timeout_ms, &result);
    // OpenOCD keeps running when its adapter is gone (a USB cable pulled,
    // receiver-sim ended): every queue it runs then fails, until it is
    // started again.
    if (outcome == RpcOutcome::TCL_ERROR && result.find("jtag execute failed") != std::string::npos)
        adapter_lost(result);
    if (outcome == RpcOutcome::TCL_ERROR && one_line(result).empty()) failed_without_text(what);
    if (outcome == RpcOutcome::TCL_ERROR) fail("flashbox: OpenOCD en " + ocd.where + ": " + what + ": " + result);
    if (outcome == RpcOutcome::LOST) lost(result);
    return result;
}

void send_tcl();
std::vector<std::string> words(const std::string &text);
// OpenOCD's text on one line, its blanks and line ends as single spaces.
std::string one_line(const std::string &result);

void add(char op, int length, const std::string &value) {
    ocd.ops += op;
    ocd.ops += ' ';
    ocd.ops += std::to_string(length);
    ocd.ops += ' ';
    ocd.ops += value;
    ocd.ops += ' ';
    if (++ocd.op_count >= MAX_QUEUED_OPERATIONS) send_tcl();
}

// Tcl operations.
void tcl_ir(unsigned code) {
    if (!ocd.ir.load(code)) return; // the instruction stays until the next IR scan or reset
    char value[16];
    std::snprintf(value, sizeof value, "0x%x", code & ((1u << L64108_IR_LENGTH) - 1));
    add('i', L64108_IR_LENGTH, value);
}

void tcl_dr(const uint8_t *bits, int length, bool keep) {
    if (!ocd.ir.known) tcl_ir(ocd.ir.code);
    add(keep ? 'c' : 'd', length, "0x" + field_to_hex(bits, length, (length + 3) / 4));
}

void tcl_idle(int cycles) { add('r', cycles, "0"); }

// SVF statements. OpenOCD's player resets the TAP before a file's first
// statement: each chunk loads the instruction the TAP held before it.
void svf_begin_chunk() {
    if (!chunk.text.empty()) return;
    chunk.text = "ENDIR IDLE;\nENDDR IDLE;\n" + svf_sir_text(ocd.ir.code, L64108_IR_LENGTH);
}

void svf_ir(unsigned code) {
    svf_begin_chunk();
    if (ocd.ir.code == code) return;
    chunk.text += svf_sir_text(code, L64108_IR_LENGTH);
    ocd.ir.code = code;
}

void svf_dr(const uint8_t *bits, int length, const uint8_t *tdo, const uint8_t *mask) {
    svf_begin_chunk();
    ++chunk.scans;
    if (tdo) {
        ++chunk.checks;
        chunk.scans_unread = 0;
    } else if (++chunk.scans_unread >= READ_BACK_EVERY) {
        // A scan that reads TDO back (with a mask of zeros it cannot fail):
        // the adapter must wait for the target's answer, so a slow one
        // never falls a socket buffer behind (remote_bitbang gives up then).
        const std::vector<uint8_t> zeros(static_cast<size_t>(length), 0);
        chunk.text += svf_sdr_text(bits, length, zeros.data(), zeros.data());
        chunk.scans_unread = 0;
        return;
    }
    chunk.text += svf_sdr_text(bits, length, tdo, mask);
}

void svf_idle(int cycles) {
    svf_begin_chunk();
    chunk.text += svf_runtest_text(static_cast<uint64_t>(cycles));
}

void render_held(Route to) {
    std::vector<HeldOp> held;
    held.swap(chunk.held);
    for (const HeldOp &op : held) {
        if (op.kind == 'i') to == Route::TCL ? tcl_ir(static_cast<unsigned>(op.length)) : svf_ir(static_cast<unsigned>(op.length));
        else if (op.kind == 'd') to == Route::TCL ? tcl_dr(op.bits.data(), op.length, false) : svf_dr(op.bits.data(), op.length, nullptr, nullptr);
        else to == Route::TCL ? tcl_idle(op.length) : svf_idle(op.length);
    }
}

// Plays the chunk: written whole to the private file, run by OpenOCD's
// player. A chunk with checks that fails has read another level somewhere
// (or lost its adapter: the reads that follow will say).
void play_chunk() {
    if (chunk.text.empty()) return;
    std::string why;
    if (chunk.file.fd < 0 && !private_file_create(&chunk.file, ".svf", &why))
        fail("flashbox: no se puede crear el fichero SVF temporal para OpenOCD: " + why);
    if (!private_file_replace(&chunk.file, chunk.text.data(), chunk.text.size(), &why))
        fail("flashbox: no se puede escribir el fichero SVF temporal " + std::string(chunk.file.path) + ": " + why);
    const bool checks = chunk.checks > 0;
    chunk.text.clear();
    chunk.scans = 0;
    chunk.checks = 0;
    chunk.scans_unread = 0;
    ocd.ir.forget();
    std::string result;
    RpcOutcome outcome =
        rpc_call(ocd.fd, std::string("svf -tap ") + OPENOCD_TAP + " " + tcl_word(chunk.file.path) + " quiet",
                 cable_settings.openocd_reply_timeout_ms, &result);
    if (outcome == RpcOutcome::LOST) lost(result);
    if (outcome == RpcOutcome::TCL_ERROR) {
        if (!checks) {
            std::string text = one_line(result);
            // OpenOCD says nothing when it cannot open the file (another user, a private /tmp).
            if (text.empty()) text = "OpenOCD no ha podido ejecutar " + std::string(chunk.file.path);
            fail("flashbox: OpenOCD en " + ocd.where + ": la ejecucion SVF ha fallado: " + text);
        }
        chunk.failed = true;
    }
}

// Makes the chunk file and has OpenOCD play a first chunk into it; false
// with one line in *error, the file gone. What follows must never find out
// mid-job, with blocks erased, that the chunks cannot go.
bool prove_chunk_path(int fd, std::string *error) {
    std::string why;
    if (!private_file_create(&chunk.file, ".svf", &why)) {
        *error = "flashbox: no se puede crear el fichero SVF temporal para OpenOCD en " + private_file_folder(".svf") +
                 ": " + why + "; haz que TMPDIR nombre una carpeta que exista y que OpenOCD pueda leer";
        return false;
    }
    const std::vector<uint8_t> zeros(IDCODE_LENGTH, 0);
    const std::string text = "ENDIR IDLE;\nENDDR IDLE;\n" + svf_sir_text(IDCODE_AFTER_RESET, L64108_IR_LENGTH) +
                             svf_sdr_text(zeros.data(), IDCODE_LENGTH, zeros.data(), zeros.data());
    if (!private_file_replace(&chunk.file, text.data(), text.size(), &why)) {
        *error = "flashbox: no se puede escribir el fichero SVF temporal " + std::string(chunk.file.path) + ": " + why;
        private_file_remove(&chunk.file);
        return false;
    }
    std::string result;
    RpcOutcome outcome = rpc_call(fd, std::string("svf -tap ") + OPENOCD_TAP + " " + tcl_word(chunk.file.path) + " quiet",
                                  cable_settings.openocd_reply_timeout_ms, &result);
    if (outcome == RpcOutcome::OK) return true;
    const std::string said = one_line(result);
    if (outcome == RpcOutcome::LOST) {
        *error = "flashbox: se ha perdido la conexion con OpenOCD en " + ocd.where + ": " + result;
    } else if (said.empty()) {
        // OpenOCD says nothing when it cannot open the file: another user
        // whose rights stop at our folder, or a service with a /tmp of its
        // own (systemd's PrivateTmp).
        // The file is this user's alone (it holds the image): an OpenOCD
        // of another user, not root, never reads it, whatever the folder.
        *error = "flashbox: OpenOCD en " + ocd.where + " no puede leer el fichero SVF temporal " + chunk.file.path +
                 "; haz que TMPDIR nombre una carpeta que OpenOCD pueda leer (el fichero es solo de tu usuario: "
                 "OpenOCD debe ejecutarse con tu usuario o como root)";
    } else {
        // It read the file, its adapter did not play it: a scan by Tcl (a
        // reset, IDCODE, its 32 bits) tells an adapter that is gone from one
        // that fails otherwise.
        std::string scan;
        if (rpc_call(fd, std::string("flashbox_scans ") + OPENOCD_TAP + " {t 0 0 i 3 0x5 c 32 0x00000000 }",
                     cable_settings.openocd_reply_timeout_ms, &scan) == RpcOutcome::TCL_ERROR &&
            scan.find("jtag execute failed") != std::string::npos)
            *error = "flashbox: OpenOCD en " + ocd.where + " ha perdido su adaptador JTAG (" + one_line(scan) +
                     "); hay que reiniciar OpenOCD";
        else
            *error = "flashbox: OpenOCD en " + ocd.where + ": la ejecucion SVF ha fallado: " + said;
    }
    private_file_remove(&chunk.file);
    return false;
}

// The route for an operation that must go by Tcl (a capture, a reset, TRST).
void to_tcl() {
    if (chunk.route == Route::SVF) play_chunk();
    if (chunk.route == Route::UNDECIDED) render_held(Route::TCL);
    chunk.route = Route::TCL;
}

// The route for a check.
void to_svf() {
    if (chunk.route == Route::TCL) send_tcl();
    if (chunk.route == Route::UNDECIDED) render_held(Route::SVF);
    chunk.route = Route::SVF;
}

// An operation that may go either way.
void route_op(HeldOp op) {
    if (chunk.route == Route::NONE) chunk.route = chunk.allowed ? Route::UNDECIDED : Route::TCL;
    switch (chunk.route) {
    case Route::UNDECIDED:
        chunk.held.push_back(std::move(op));
        if (chunk.held.size() >= UNDECIDED_LIMIT) to_svf();
        return;
    case Route::SVF:
        chunk.held.push_back(std::move(op));
        render_held(Route::SVF);
        return;
    default:
        chunk.held.push_back(std::move(op));
        render_held(Route::TCL);
        return;
    }
}

std::string one_line(const std::string &result) {
    std::string text;
    for (const std::string &w : words(result)) text += (text.empty() ? "" : " ") + w;
    return text;
}

std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '\r')) ++i;
        size_t start = i;
        while (i < text.size() && !(text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '\r')) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// The IrLen column of the tap's row in scan_chain's table; -1 when the
// table has no such row or another layout.
int declared_ir_length(const std::string &table) {
    size_t at = 0;
    while (at < table.size()) {
        size_t end = table.find('\n', at);
        if (end == std::string::npos) end = table.size();
        std::vector<std::string> w = words(table.substr(at, end - at));
        // "0 l64108.tap Y 0x6139d06d 0x6139d06d 3 0x01 0x07"
        if (w.size() >= 6 && w[1] == OPENOCD_TAP) {
            const std::string &n = w[5];
            if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos) return -1;
            return std::stoi(n);
        }
        at = end + 1;
    }
    return -1;
}

void close_openocd(void *) {
    if (ocd.fd >= 0) tcp_close(ocd.fd);
    ocd.fd = -1;
    private_file_remove(&chunk.file);
    server_lock_release(&server_lock);
    if (chunk.allowed) scan_level_tck_period_ns = chunk.former_period_ns;
    chunk.allowed = false;
    remove_scan_cable();
}

// The clock that `adapter speed` reports ("adapter speed: 6000 kHz"), in
// kHz; 0 when the adapter cannot tell (remote_bitbang, adaptive clocking).
unsigned adapter_khz(const std::string &reply) {
    std::vector<std::string> w = words(reply);
    if (w.size() < 4 || w[0] != "adapter" || w[1] != "speed:" || w[3] != "kHz") return 0;
    if (w[2].empty() || w[2].size() > 7 || w[2].find_first_not_of("0123456789") != std::string::npos) return 0;
    return static_cast<unsigned>(std::stoul(w[2]));
}

bool split_address(const std::string &address, std::string *host, std::string *port) {
    *host = DEFAULT_HOST;
    *port = DEFAULT_PORT;
    if (address.empty()) return true;
    if (address[0] != ':') return false;
    std::string rest = address.substr(1);
    if (is_port_alone(rest)) {
        unsigned v = 0;
        if (!parse_tcp_port(rest, &v) || v == 0) return false;
        *port = std::to_string(v);
        return true;
    }
    size_t colon = rest.rfind(':');
    if (rest.size() >= 2 && rest.front() == '[' && rest.back() == ']') colon = std::string::npos;
    std::string h = colon == std::string::npos ? rest : rest.substr(0, colon);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h.empty()) return false;
    *host = h;
    if (colon != std::string::npos) {
        std::string p = rest.substr(colon + 1);
        unsigned v = 0;
        if (!parse_tcp_port(p, &v) || v == 0) return false;
        *port = std::to_string(v);
    }
    return true;
}

// The scan-level face the layers above call.
void scan_face_tap_reset(void *) { openocd_tap_reset(); }
void scan_face_trst(void *, int level) { openocd_trst(level ? 0 : 1); }
void scan_face_ir(void *, uint8_t code) { openocd_ir_scan(code); }
void scan_face_dr(void *, const uint8_t *tdi, int bit_count, uint8_t *tdo, const uint16_t *positions,
                  int position_count) {
    openocd_dr_scan_at(tdi, bit_count, tdo, positions, positions ? position_count : 0);
}
void scan_face_idle(void *, int cycles) { openocd_idle(cycles); }
void scan_face_flush(void *) { openocd_flush(); }
void scan_face_check(void *, const uint8_t *tdi, int bit_count, const uint16_t *positions, int position_count,
                     const uint8_t *expected) {
    openocd_dr_check(tdi, bit_count, positions, position_count, expected);
}
bool scan_face_checks_failed(void *) { return openocd_checks_failed(); }
void scan_face_bus_rests(void *) { openocd_bus_rests(); }

} // namespace

int openocd_field_digits(int length) { return 2 * ((length + 7) / 8); }

bool hex_to_field(const std::string &text, int length, int digits, uint8_t *bits) {
    if (static_cast<int>(text.size()) != digits) return false;
    std::vector<uint8_t> out(static_cast<size_t>(length), 0);
    for (int d = 0; d < digits; ++d) {
        char c = text[static_cast<size_t>(digits - 1 - d)];
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return false;
        for (int b = 0; b < 4; ++b) {
            int k = d * 4 + b;
            int bit = (v >> b) & 1;
            if (k < length) out[static_cast<size_t>(k)] = static_cast<uint8_t>(bit);
            else if (bit) return false; // a field longer than asked for
        }
    }
    for (int k = 0; k < length; ++k) bits[k] = out[static_cast<size_t>(k)];
    return true;
}

void openocd_ir_scan(unsigned code) {
    if (ocd.trst_held) return; // the TAP stays in Test-Logic-Reset
    route_op(HeldOp{'i', static_cast<int>(code & ((1u << L64108_IR_LENGTH) - 1)), {}});
}

void openocd_dr_scan(const uint8_t *bits, int length, uint8_t *captured) {
    openocd_dr_scan_at(bits, length, captured, nullptr, 0);
}

void openocd_dr_scan_at(const uint8_t *bits, int length, uint8_t *captured, const uint16_t *positions,
                        int position_count) {
    if (length <= 0) return;
    ++cable_counters.openocd_dr_scans;
    if (ocd.trst_held) {
        // Nothing shifts in a TAP held in reset; TDO idles high.
        int n = captured ? (positions ? position_count : length) : 0;
        for (int i = 0; i < n; ++i) captured[i] = 1;
        return;
    }
    if (!captured) {
        route_op(HeldOp{'d', length, std::vector<uint8_t>(bits, bits + length)});
        return;
    }
    to_tcl();
    ocd.captures.push_back(Capture{captured, length, {}});
    // OpenOCD captures the whole field anyway; only these bits are handed on.
    for (int i = 0; i < position_count; ++i)
        if (positions[i] < length) ocd.captures.back().positions.push_back(positions[i]);
    tcl_dr(bits, length, true);
}

void openocd_dr_check(const uint8_t *bits, int length, const uint16_t *positions, int position_count,
                      const uint8_t *expected) {
    if (length <= 0) return;
    ++cable_counters.openocd_dr_scans;
    if (ocd.trst_held) {
        // A TAP held in reset shifts nothing; TDO idles high.
        for (int i = 0; i < position_count; ++i) chunk.failed = chunk.failed || expected[i] != 1;
        return;
    }
    to_svf();
    const ExpectedTdo tdo = expected_tdo(length, positions, position_count, expected);
    svf_dr(bits, length, tdo.levels.data(), tdo.mask.data());
}

bool openocd_checks_failed() {
    bool failed = chunk.failed;
    chunk.failed = false;
    return failed;
}

void openocd_bus_rests() {
    if (chunk.route == Route::SVF && chunk.scans >= CHUNK_SCANS) {
        play_chunk();
        chunk.route = Route::NONE;
    }
}

bool openocd_plays_svf() { return chunk.allowed; }

void openocd_idle(int cycles) {
    if (cycles > 0 && !ocd.trst_held) route_op(HeldOp{'r', cycles, {}});
}

void openocd_tap_reset() {
    if (ocd.trst_held) return;
    to_tcl();
    add('t', 0, "0");
    ocd.ir.reset(IDCODE_AFTER_RESET);
}

void openocd_trst(int asserted) {
    to_tcl();
    ocd.ir.code = IDCODE_AFTER_RESET;
    if (ocd.has_trst) {
        if (asserted != (ocd.trst_held ? 1 : 0)) add(asserted ? 'a' : 'n', 0, "0");
        ocd.trst_held = asserted != 0;
    } else if (asserted) {
        add('t', 0, "0"); // no TRST line: a reset by TMS in its place
    }
    ocd.ir.forget();
}

void openocd_flush() {
    if (ocd.fd < 0) return;
    if (chunk.route == Route::UNDECIDED) to_tcl();
    if (chunk.route == Route::SVF) play_chunk();
    else send_tcl();
    chunk.route = Route::NONE;
}

namespace {

void send_tcl() {
    if (ocd.op_count == 0 || ocd.fd < 0) return;
    std::string command = std::string("flashbox_scans ") + OPENOCD_TAP + " {" + ocd.ops + "}";
    ocd.ops.clear();
    ocd.op_count = 0;
    std::vector<Capture> captures;
    captures.swap(ocd.captures);
    std::string result = call_or_end(command, "la exploracion ha fallado");
    std::vector<std::string> fields = words(result);
    if (fields.size() != captures.size())
        fail("flashbox: OpenOCD en " + ocd.where + " devuelve " + std::to_string(fields.size()) + " campos en vez de " +
             std::to_string(captures.size()));
    std::vector<uint8_t> whole;
    for (size_t k = 0; k < fields.size(); ++k) {
        const Capture &c = captures[k];
        whole.assign(static_cast<size_t>(c.length), 0);
        if (!hex_to_field(fields[k], c.length, openocd_field_digits(c.length), whole.data()))
            fail("flashbox: OpenOCD en " + ocd.where + " devuelve un campo de " + std::to_string(c.length) +
                 " bits que no es valido: " + fields[k].substr(0, 100));
        if (c.positions.empty())
            std::copy(whole.begin(), whole.end(), c.bits);
        else
            for (size_t i = 0; i < c.positions.size(); ++i) c.bits[i] = whole[c.positions[i]];
    }
}

} // namespace

int open_openocd_cable(const std::string &address, std::string *error) {
    std::string host, port;
    if (!split_address(address, &host, &port)) {
        *error = "flashbox: se espera --cable openocd[:EQUIPO[:PUERTO]] (puerto de 1 a 65535), no openocd" + address;
        return EXIT_STATUS_USAGE;
    }
    ocd.where = host + ":" + port;
    std::string why;
    int fd = rpc_connect(host, port, CONNECT_TIMEOUT_MS, cable_settings.openocd_reply_timeout_ms, &why);
    if (fd < 0) {
        *error = "flashbox: no se puede conectar con OpenOCD en " + ocd.where + ": " + why +
                 " (OpenOCD debe estar en marcha con su servidor Tcl, tcl_port " + port + ")";
        return EXIT_STATUS_FAILURE;
    }
    // Before any command: a second client's scans, interleaved with the
    // first one's, make OpenOCD 0.12 abort and end both jobs mid-flash. The
    // lock is named for the address connected to, never for the text given.
    std::string lock_name = tcp_peer_name(fd);
    if (!lock_name.empty()) lock_name = "openocd-" + lock_name;
    LockOutcome locked = server_lock_take(&server_lock, lock_name, &why);
    if (locked != LockOutcome::TAKEN) {
        tcp_close(fd);
        if (locked == LockOutcome::IN_USE)
            *error = "flashbox: OpenOCD en " + ocd.where + " ya esta en uso por otro flashbox";
        else
            *error = "flashbox: no se puede bloquear OpenOCD en " + ocd.where + " para este flashbox (" +
                     server_lock_path(lock_name) + "): " + why;
        return EXIT_STATUS_FAILURE;
    }
    auto ask = [&](const std::string &command, std::string *result) {
        RpcOutcome o = rpc_call(fd, command, cable_settings.openocd_reply_timeout_ms, result);
        if (o == RpcOutcome::LOST) *error = "flashbox: se ha perdido la conexion con OpenOCD en " + ocd.where + ": " + *result;
        return o;
    };
    std::string result;
    RpcOutcome o = ask("jtag names", &result);
    if (o == RpcOutcome::OK) {
        bool found = false;
        for (const std::string &w : words(result)) found = found || w == OPENOCD_TAP;
        if (!found) o = RpcOutcome::TCL_ERROR;
    }
    if (o == RpcOutcome::TCL_ERROR)
        *error = "flashbox: OpenOCD en " + ocd.where + " no tiene el tap " + OPENOCD_TAP +
                 "; carga openocd/l64108.cfg despues de la configuracion del adaptador";
    if (o == RpcOutcome::OK && ask("scan_chain", &result) == RpcOutcome::OK) {
        int ir_length = declared_ir_length(result);
        if (ir_length >= 0 && ir_length != L64108_IR_LENGTH) {
            o = RpcOutcome::TCL_ERROR;
            *error = "flashbox: el tap " + std::string(OPENOCD_TAP) + " de OpenOCD en " + ocd.where + " tiene " +
                     std::to_string(ir_length) + " bits de instruccion; el L64108 tiene 3 (usa openocd/l64108.cfg)";
        }
    }
    if (o == RpcOutcome::OK && ask("reset_config", &result) == RpcOutcome::OK) {
        std::vector<std::string> w = words(result);
        ocd.has_trst = !w.empty() && (w[0] == "trst_only" || w[0] == "trst_and_srst");
    }
    if (o == RpcOutcome::OK) {
        o = ask(SCAN_PROCEDURE, &result);
        if (o == RpcOutcome::TCL_ERROR) *error = "flashbox: OpenOCD en " + ocd.where + " no acepta la rutina de exploracion: " + result;
    }
    if (o != RpcOutcome::OK) {
        tcp_close(fd);
        server_lock_release(&server_lock);
        std::replace(error->begin(), error->end(), '\n', ' ');
        return EXIT_STATUS_FAILURE;
    }
    ocd.fd = fd;
    ocd.ops.clear();
    ocd.op_count = 0;
    ocd.captures.clear();
    ocd.ir.reset(IDCODE_AFTER_RESET);
    ocd.trst_held = false;
    private_file_remove(&chunk.file);
    chunk = SvfChunk{};
    ScanCable face{scan_face_tap_reset, scan_face_trst, scan_face_ir, scan_face_dr, scan_face_idle,
                   scan_face_flush, nullptr};
    face.bus_rests = scan_face_bus_rests;
    face.lacks_trst = !ocd.has_trst;
    // Only an OpenOCD on this machine can read the chunk files.
    if (!tcp_peer_is_loopback(fd)) {
        std::fprintf(stderr, "flashbox: OpenOCD en %s no esta en este equipo y no puede leer sus ficheros SVF: "
                             "cada exploracion va por separado (mas lento)\n", ocd.where.c_str());
    } else if (cable_settings.openocd_svf_chunks &&
               rpc_call(fd, "info commands svf", cable_settings.openocd_reply_timeout_ms, &result) == RpcOutcome::OK &&
               words(result) == std::vector<std::string>{"svf"}) {
        // A server without OpenOCD's svf (a stand-in) gets every scan by Tcl.
        chunk.allowed = true;
        face.dr_check = scan_face_check;
        face.checks_failed = scan_face_checks_failed;
        // Waits become TCK counts at the adapter's clock; one that cannot
        // tell keeps the shortest period the tool assumes (more cycles).
        chunk.former_period_ns = scan_level_tck_period_ns;
        if (rpc_call(fd, "adapter speed", cable_settings.openocd_reply_timeout_ms, &result) == RpcOutcome::OK) {
            unsigned khz = adapter_khz(result);
            if (khz > 0) scan_level_tck_period_ns = std::max(1u, 1000000u / khz);
        }
        if (!prove_chunk_path(fd, error)) {
            scan_level_tck_period_ns = chunk.former_period_ns;
            chunk.allowed = false;
            tcp_close(fd);
            ocd.fd = -1;
            server_lock_release(&server_lock);
            std::replace(error->begin(), error->end(), '\n', ' ');
            return EXIT_STATUS_FAILURE;
        }
    }
    install_scan_cable(face);
    at_program_end(close_openocd, nullptr);
    return 0;
}
