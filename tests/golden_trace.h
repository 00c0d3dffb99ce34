#pragma once
// Cable traces of whole menu sessions kept as the expected port traffic: the
// VCD file that --trace writes, cut into events (one per timestamp: the time
// since the previous one and the lines that changed), and stored as a digest
// per chunk of events, so that a few kilobytes stand for hundreds of
// thousands of edges and a difference still points at the events around it.
#include <cstdint>
#include <string>
#include <vector>

namespace golden_trace {

// One timestamp of the trace: "dt changes", e.g. "1 0c1i" (TCK fell and TDI
// rose one microsecond after the previous event).
struct Event {
    uint64_t dt;
    std::string changes; // level and id per changed signal, in file order
};

struct Trace {
    std::string header; // everything up to and including $enddefinitions
    std::vector<Event> events;
    std::string error;  // empty when the file parsed
};

Trace read_trace(const std::string &vcd_path);

// A line of the event stream, as stored for a full dump and in messages.
std::string event_text(const Event &e);

constexpr size_t CHUNK_EVENTS = 256;

// The digests that stand for a trace: of the header, and per chunk of
// CHUNK_EVENTS events one of the levels alone (which lines changed, in
// which order) and one of the times between them.
struct Digests {
    uint64_t header = 0;
    size_t events = 0;
    std::vector<uint64_t> levels, times;
};

Digests digests_of(const Trace &t);

// The stored form, a small text file, and back. parse_digests is false when
// the text is not such a file.
std::string digests_text(const Digests &d, const std::string &title);
bool parse_digests(const std::string &text, Digests *d);

// Empty when actual has the expected digests; otherwise which chunk parts
// first (levels before times) with the actual events there.
std::string compare(const Digests &expected, const Trace &actual);

} // namespace golden_trace
