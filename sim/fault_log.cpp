/*
 * Keeps a tally of bus faults and turns them into Spanish text. Each recorded fault updates its
 * kind's count, the first example of that kind and, while there is room, a bounded list. lines
 * formats the list into strings for callers that may allocate, while write_summary formats the
 * counts and first examples through one stack buffer straight to a descriptor. Both take their
 * wording from the same two helpers.
 */
#include "sim/fault_log.h"

#include "sim/program_name.h"

#include <unistd.h>

namespace {

// A fixed buffer and hand-made number formatting: the summary may be written
// from a signal handler, where neither stdio nor allocation is allowed.
struct TextBuffer {
    char text[512];
    size_t length = 0;

    // Text beyond the buffer is cut silently; no terminator is stored, so length alone marks the
    // end.
    void add(const char *s) {
        while (*s && length < sizeof text) text[length++] = *s++;
    }
    void add_decimal(uint64_t v) {
        char digits[24];
        int n = 0;
        // Digits come out lowest first and are copied backwards: 120 is stored as 0, 2, 1. The do
        // loop makes zero print as one digit.
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n > 0 && length < sizeof text) text[length++] = digits[--n];
    }
    void add_hex(uint32_t v, int width) {
        // Starts at the top digit: width 5 gives shifts 16, 12, 8, 4 and 0.
        for (int shift = 4 * (width - 1); shift >= 0 && length < sizeof text; shift -= 4)
            text[length++] = "0123456789ABCDEF"[(v >> shift) & 0xF];
    }
    void flush(int fd) {
        size_t done = 0;
        while (done < length) {
            ssize_t n = ::write(fd, text + done, length - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // Reset even after a failed write, so the next line never carries old text.
        length = 0;
    }
};

// The where and when of one fault: " (celda 300) a los 12 us".
void describe_detail(TextBuffer &b, const Fault &f) {
    switch (f.kind) {
    case FaultKind::foreign_cell:
        b.add(" (celda ");
        b.add_decimal(f.detail);
        b.add(")");
        break;
    case FaultKind::write_while_busy:
        b.add(" (palabra ");
        b.add_hex(f.detail, f.detail > 0xFFFFF ? 6 : 5); // up to A22 on the largest parts
        b.add(": ");
        b.add_hex(f.value, 4);
        b.add(")");
        break;
    case FaultKind::contention:
    case FaultKind::we_oe_low:
        break;
    }
    b.add(" a los ");
    b.add_decimal(f.at_us);
    b.add(" us");
}

} // namespace

const char *fault_description(FaultKind kind) {
    switch (kind) {
    case FaultKind::contention: return "contencion en el bus de datos (el L64108 y la flash a la vez)";
    case FaultKind::foreign_cell: return "celda fuera del bus de la flash cambiada de su valor inicial";
    case FaultKind::we_oe_low: return "WE# y OE# bajos a la vez";
    case FaultKind::write_while_busy: return "escritura con la flash ocupada, ignorada";
    }
    return "?";
}

void FaultLog::record(FaultKind kind, uint64_t at_us, uint32_t detail, uint16_t value) {
    const Fault f{kind, at_us, detail, value};
    // The old count is tested before it goes up, so only a kind's first fault lands in first_.
    if (counts_[static_cast<int>(kind)]++ == 0) first_[static_cast<int>(kind)] = f;
    ++total_;
    if (kept_count_ < MAX_KEPT) kept_[kept_count_++] = f;
}

void FaultLog::clear() {
    // first_ and kept_ keep their old entries: zero counts hide them until record overwrites them.
    for (uint64_t &c : counts_) c = 0;
    total_ = 0;
    kept_count_ = 0;
}

std::vector<std::string> FaultLog::lines() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < kept_count_; ++i) {
        TextBuffer b;
        b.add(fault_description(kept_[i].kind));
        describe_detail(b, kept_[i]);
        out.emplace_back(b.text, b.length);
    }
    return out;
}

void FaultLog::write_summary(int fd) const {
    if (total_ == 0) return;
    TextBuffer b;
    b.add(sim_program_name);
    b.add(": el receptor simulado registro ");
    b.add_decimal(total_);
    b.add(total_ == 1 ? " fallo:\n" : " fallos:\n");
    // Flushed line by line, so the buffer holds just one line at a time.
    b.flush(fd);
    for (int k = 0; k < FAULT_KIND_COUNT; ++k) {
        if (counts_[k] == 0) continue;
        b.add("  ");
        b.add_decimal(counts_[k]);
        b.add(" x ");
        b.add(fault_description(static_cast<FaultKind>(k)));
        if (counts_[k] > 1) b.add("; la primera");
        describe_detail(b, first_[k]);
        b.add("\n");
        b.flush(fd);
    }
}
