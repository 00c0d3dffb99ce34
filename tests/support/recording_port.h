#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// A port for tests: it keeps every data-register write and status-register
// read in order, and answers the reads from a script of status bytes (the
// last byte repeats once the script runs out; 0x00 when there is none).
struct PortAccess {
    bool is_read;
    uint8_t value; // byte written, or status byte returned
    uint32_t at;   // *time_source when it happened (0 without one)
};

struct RecordingPort {
    std::vector<PortAccess> accesses;
    std::vector<uint8_t> status_script;
    size_t next_status = 0;
    const uint32_t *time_source = nullptr; // e.g. a test clock's millisecond count
    std::deque<uint8_t> queued; // answers of queued samples not yet collected
    int flushes = 0;

    std::vector<uint8_t> writes() const;
    size_t read_count() const;
    void clear();
};

// Installs rec as the port backend.
void install_recording_port(RecordingPort &rec);

// The same, queueing samples as a cable behind a link does: a sample is a
// status read recorded at its place in the traffic, and read_sample hands
// its answer out later, oldest first.
void install_queueing_recording_port(RecordingPort &rec);
