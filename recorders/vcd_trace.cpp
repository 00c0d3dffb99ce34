#include "cable/lpt.h"
#include "recorders/vcd_trace.h"
#include "cable/sample_queue.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "host/clock.h"
#include "host/errno_text.h"
#include "cable/port.h"
#include "cable/tck.h"
#include "host/program_end.h"
#include "host/signal_hold.h"
#include "host/trace_file.h"

namespace {

// One byte holds every traced signal: the cable's data-register bits as the
// tool writes them, and TDO on the bit where the status register has it.
constexpr uint8_t TDO = LPT_STATUS_TDO;

struct Signal {
    uint8_t bit;
    char id;
};
constexpr Signal SIGNALS[] = {{LPT_TCK, 'c'}, {LPT_TMS, 'm'}, {LPT_TDI, 'i'}, {TDO, 'o'}, {LPT_TRST, 'r'}};

// Before the tool's first write: TCK resting high, TRST released, TDO at the
// cable's pull-up.
constexpr uint8_t IDLE_LINES = LPT_TCK | LPT_TRST | TDO;

const char HEADER[] = "$version flashbox cable trace $end\n"
                      "$timescale 1 us $end\n"
                      "$scope module cable $end\n"
                      "$var wire 1 c tck $end\n"
                      "$var wire 1 m tms $end\n"
                      "$var wire 1 i tdi $end\n"
                      "$var wire 1 o tdo $end\n"
                      "$var wire 1 r trst $end\n"
                      "$upscope $end\n"
                      "$enddefinitions $end\n"
                      "#0\n1c\n0m\n0i\n1o\n1r\n";

constexpr size_t BUFFER_SIZE = 64 * 1024;
constexpr size_t RECORD_MAX = 40; // "#" + 20 digits + "\n" + five "xI\n"
// Writes after a falling edge that may still need TDO placed before them: a
// TCK cycle brings two; more means a static line test, which never needs it.
constexpr int HELD_MAX = 4;

struct HeldWrite {
    uint64_t at;
    uint8_t lines;
};

// A cable behind a link answers queued samples only later: the accesses from
// the first unanswered sample on wait here, in order, until the answers are
// in. Local ports answer at once and never fill it.
struct LoggedAccess {
    uint64_t at;
    uint8_t lines;  // the byte written
    bool is_sample; // a queued status read, its answer still out
};
constexpr size_t LOG_SIZE = 16384;

struct Trace {
    int fd = -1;
    PortBackend inner{};
    char buffer[BUFFER_SIZE];
    // Only whole records lie below length: a signal that ends the program
    // mid-record writes what is complete.
    volatile size_t length = 0;
    uint64_t last_stamp = 0;    // the newest access's timestamp
    uint64_t written_stamp = 0; // the newest timestamp in the buffer or file
    uint8_t shown = IDLE_LINES; // the levels the file shows so far
    uint8_t lines = IDLE_LINES & ~TDO; // the data register as last written
    HeldWrite held[HELD_MAX];
    int held_count = 0; // held[0] is a falling edge whose TDO is not known yet
    int write_error = 0; // errno of the first failed write, reported at the end
    char path[512] = {};
    LoggedAccess log[LOG_SIZE];
    size_t log_length = 0;
    // Answers taken from the cable for the log, not yet collected by the tool.
    SampleQueue answers;
};

Trace trace;

uint64_t next_stamp() {
    uint64_t t = clock_us();
    if (t <= trace.last_stamp) t = trace.last_stamp + 1;
    trace.last_stamp = t;
    return t;
}

void write_all(const char *data, size_t size) {
    while (size > 0 && trace.fd >= 0) {
        ssize_t n = write(trace.fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A full disk costs the rest of the trace, never the run; the
            // end says so.
            if (trace.write_error == 0) trace.write_error = n < 0 ? errno : ENOSPC;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void flush_buffer() {
    // A signal during the write would write the same bytes again from its
    // hook; it waits until the buffer is empty.
    EndingSignalsHeld held;
    write_all(trace.buffer, trace.length);
    trace.length = 0;
}

char *put_time(char *p, uint64_t at) {
    *p++ = '#';
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + at % 10);
        at /= 10;
    } while (at != 0);
    while (n > 0) *p++ = digits[--n];
    *p++ = '\n';
    return p;
}

// Writes the changes from the shown levels to value at time at.
void emit(uint64_t at, uint8_t value) {
    uint8_t changed = static_cast<uint8_t>(value ^ trace.shown);
    // A record already in the buffer (the hook ending the program in the
    // middle of a release of held events) is not written twice.
    if (changed == 0 || at <= trace.written_stamp) return;
    if (trace.length + RECORD_MAX > BUFFER_SIZE) flush_buffer();
    char *p = put_time(trace.buffer + trace.length, at);
    for (const Signal &s : SIGNALS) {
        if (!(changed & s.bit)) continue;
        *p++ = (value & s.bit) ? '1' : '0';
        *p++ = s.id;
        *p++ = '\n';
    }
    // The record first, then the levels: a signal in between at worst
    // repeats a change, it never loses one.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    trace.length = static_cast<size_t>(p - trace.buffer);
    trace.written_stamp = at;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    trace.shown = value;
}

// Writes the held events, tdo at the level given.
void release_held(uint8_t tdo) {
    for (int i = 0; i < trace.held_count; ++i) emit(trace.held[i].at, trace.held[i].lines | tdo);
    trace.held_count = 0;
}

void show_write(uint64_t at, uint8_t value) {
    value &= LPT_TMS | LPT_TCK | LPT_TDI | LPT_TRST;
    bool falling = (trace.lines & LPT_TCK) && !(value & LPT_TCK);
    trace.lines = value;
    uint8_t tdo = trace.shown & TDO;
    if (falling) {
        // Nobody read the TDO of the previous falling edge: it stays as shown.
        release_held(tdo);
        trace.held[trace.held_count++] = HeldWrite{at, value};
    } else if (trace.held_count > 0 && trace.held_count < HELD_MAX) {
        trace.held[trace.held_count++] = HeldWrite{at, value};
    } else {
        release_held(tdo);
        emit(at, value | tdo);
    }
}

void show_read(uint64_t at, uint8_t status) {
    uint8_t tdo = status & TDO;
    if (trace.held_count > 0) {
        // What this read shows, the target put out at the held falling edge.
        release_held(tdo);
    } else {
        emit(at, trace.lines | tdo);
    }
}

// Takes the answers of the logged samples from the cable and writes the
// logged accesses as if each had been answered at once.
void replay_log() {
    for (size_t i = 0; i < trace.log_length; ++i) {
        const LoggedAccess &a = trace.log[i];
        if (!a.is_sample) {
            show_write(a.at, a.lines);
            continue;
        }
        uint8_t status = trace.inner.read_sample(trace.inner.ctx);
        trace.answers.push(status);
        show_read(a.at, status);
    }
    trace.log_length = 0;
}

void log_access(uint64_t at, uint8_t lines, bool is_sample) {
    // A full log costs an early round trip, never a wrong edge.
    if (trace.log_length == LOG_SIZE) replay_log();
    trace.log[trace.log_length++] = LoggedAccess{at, lines, is_sample};
}

void traced_write(void *, uint8_t value) {
    uint64_t at = next_stamp();
    trace.inner.write_data(trace.inner.ctx, value);
    if (trace.log_length > 0) log_access(at, value, false);
    else show_write(at, value);
}

uint8_t traced_read(void *) {
    uint64_t at = next_stamp();
    uint8_t status = trace.inner.read_status(trace.inner.ctx);
    replay_log();
    show_read(at, status);
    return status;
}

void traced_sample(void *) {
    uint64_t at = next_stamp();
    trace.inner.sample(trace.inner.ctx);
    log_access(at, 0, true);
}

uint8_t traced_read_sample(void *) {
    if (trace.answers.empty()) replay_log();
    if (trace.answers.empty()) return 0; // nothing was queued
    return trace.answers.pop_oldest();
}

void traced_flush(void *) { trace.inner.flush(trace.inner.ctx); }

void finish_trace(void *) {
    if (trace.fd < 0) return;
    port = trace.inner;
    // Samples still unanswered cannot be asked for here (this may be a
    // signal handler): their writes go in with TDO as last shown.
    for (size_t i = 0; i < trace.log_length; ++i)
        if (!trace.log[i].is_sample) show_write(trace.log[i].at, trace.log[i].lines);
    trace.log_length = 0;
    release_held(trace.shown & TDO);
    // A last timestamp, so that viewers show the final levels for a while.
    if (trace.length + RECORD_MAX > BUFFER_SIZE) flush_buffer();
    trace.length = static_cast<size_t>(put_time(trace.buffer + trace.length, next_stamp()) - trace.buffer);
    write_all(trace.buffer, trace.length);
    trace.length = 0;
    close(trace.fd);
    trace.fd = -1;
    if (trace.write_error != 0) {
        // Pieces written one by one: no formatting in a signal handler.
        const char *parts[] = {"flashbox: la traza ", trace.path, " esta incompleta: ", errno_text_es(trace.write_error), "\n"};
        for (const char *part : parts) {
            ssize_t ignored = write(STDERR_FILENO, part, std::strlen(part));
            (void)ignored;
        }
    }
}

} // namespace

bool create_vcd_trace(const char *path, std::string *error) {
    // A device such as /dev/null takes the trace as it is.
    int fd = -1, err = 0;
    switch (open_trace_file(path, &fd, &err)) {
    case TraceFileOutcome::opened: break;
    case TraceFileOutcome::cannot_create:
        *error = std::string("flashbox: no se puede crear el fichero de traza ") + path + ": " + errno_text_es(err);
        return false;
    case TraceFileOutcome::not_a_file:
        *error = std::string("flashbox: el fichero de traza ") + path + " no es un fichero normal";
        return false;
    case TraceFileOutcome::cannot_empty:
        *error = std::string("flashbox: no se puede vaciar el fichero de traza ") + path + ": " + errno_text_es(err);
        return false;
    }
    if (trace.fd >= 0) close(trace.fd);
    trace.fd = fd;
    trace.length = 0;
    trace.last_stamp = 0;
    trace.written_stamp = 0;
    trace.shown = IDLE_LINES;
    trace.lines = IDLE_LINES & ~TDO;
    trace.held_count = 0;
    trace.write_error = 0;
    trace.log_length = 0;
    trace.answers.clear();
    std::snprintf(trace.path, sizeof trace.path, "%s", path);
    // Written at once: the file is a valid, empty trace even when the cable
    // then cannot be opened.
    write_all(HEADER, sizeof HEADER - 1);
    return true;
}

void install_vcd_trace() {
    trace.inner = port;
    port = PortBackend{traced_write, traced_read, nullptr};
    // Queued samples only where the cable queues them: a local port's
    // samples stay plain reads, traced as they happen.
    if (trace.inner.sample && trace.inner.read_sample) {
        port.sample = traced_sample;
        port.read_sample = traced_read_sample;
    }
    if (trace.inner.flush) port.flush = traced_flush;
    at_program_end(finish_trace, nullptr);
}
