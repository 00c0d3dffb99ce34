#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a real receiver would have suffered from the tool's bus cycles. The
// simulator never prints during a run; the log is read by tests and summed
// up on standard error when the program ends.
enum class FaultKind : uint8_t {
    contention,        // the L64108 and the flash drive the data bus together
    foreign_cell,      // a cell outside the flash bus left its power-up level (detail: cell)
    we_oe_low,         // WE# and OE# low together
    write_while_busy,  // a command written while the flash was erasing or programming (detail: word address)
};
constexpr int FAULT_KIND_COUNT = 4;

struct Fault {
    FaultKind kind;
    uint64_t at_us;  // simulated time
    uint32_t detail; // cell number or word address, by kind
    uint16_t value;  // the data written, for writes while busy
};

class FaultLog {
  public:
    void record(FaultKind kind, uint64_t at_us, uint32_t detail = 0, uint16_t value = 0);
    bool empty() const { return total_ == 0; }
    uint64_t count(FaultKind kind) const { return counts_[static_cast<int>(kind)]; }
    void clear();

    // The first faults, in order (the log keeps the first MAX_KEPT of them and counts the rest).
    static constexpr size_t MAX_KEPT = 64;
    const Fault *kept() const { return kept_; }
    size_t kept_count() const { return kept_count_; }

    // One line per kept fault, in Spanish ("contencion en el bus de datos a los 12 us").
    std::vector<std::string> lines() const;

    // Writes the summary to fd when anything was recorded. Async-signal-safe:
    // formats into the log's own buffer and writes with write(2).
    void write_summary(int fd) const;

  private:
    uint64_t counts_[FAULT_KIND_COUNT] = {};
    uint64_t total_ = 0;
    Fault first_[FAULT_KIND_COUNT] = {}; // the first of each kind, for the summary
    Fault kept_[MAX_KEPT] = {};
    size_t kept_count_ = 0;
};

// The description of one fault, without its time.
const char *fault_description(FaultKind kind);
