/*
 * Turns the text of a VCD trace into events, condenses them to digests, and compares these with
 * stored ones. read_trace gives a Trace, digests_of hashes it, and digests_text and parse_digests
 * write and read the stored form. compare calls digests_of itself, because it needs the events
 * too, to show those around a difference. A Trace whose error is set holds only what was read
 * before that point, so the error has to be looked at before the events.
 */
#include "tests/golden_trace.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "tests/support/file_text.h"

namespace golden_trace {

namespace {

constexpr uint64_t FNV_OFFSET = 0xCBF29CE484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001B3ull;

// FNV-1a, continued from h so that strings can be chained. The closing newline marks where a
// string ends: "ab" then "c" hashes other bytes than "a" then "bc". The loop takes unsigned char
// because a negative char would flip the upper bits of h as well.
uint64_t fnv(uint64_t h, const std::string &s) {
    for (unsigned char c : s) h = (h ^ c) * FNV_PRIME;
    return (h ^ '\n') * FNV_PRIME;
}

std::string hex(uint64_t v) {
    // Sixteen digits and the terminator. The zero padding matters: parse_digests knows a chunk
    // line by its two words of exactly 16 characters.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
    return buf;
}

} // namespace

Trace read_trace(const std::string &vcd_path) {
    Trace t;
    const std::string text = read_file(vcd_path);
    const std::string end_marker = "$enddefinitions $end\n";
    size_t body = text.find(end_marker);
    if (body == std::string::npos) {
        t.error = "no $enddefinitions in " + vcd_path;
        return t;
    }
    body += end_marker.size();
    t.header = text.substr(0, body);
    uint64_t last = 0;
    std::istringstream in(text.substr(body));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            uint64_t at = std::stoull(line.substr(1));
            // The first timestamp may be anything, 0 included; each later one must be greater, or
            // the unsigned at - last below would wrap.
            if (!t.events.empty() && at <= last) {
                t.error = "time does not increase at " + line;
                return t;
            }
            // The first event's dt is its absolute time, as last starts at 0: #5, #6, #9 give 5,
            // 1, 3.
            t.events.push_back(Event{at - last, ""});
            last = at;
        } else if (t.events.empty() || line.size() != 2 || (line[0] != '0' && line[0] != '1')) {
            t.error = "unexpected line \"" + line + "\"";
            return t;
        } else {
            t.events.back().changes += line;
        }
    }
    return t;
}

std::string event_text(const Event &e) {
    return std::to_string(e.dt) + (e.changes.empty() ? "" : " " + e.changes);
}

Digests digests_of(const Trace &t) {
    Digests d;
    d.header = fnv(FNV_OFFSET, t.header);
    d.events = t.events.size();
    for (size_t from = 0; from < t.events.size(); from += CHUNK_EVENTS) {
        uint64_t levels = FNV_OFFSET, times = FNV_OFFSET;
        for (size_t i = from; i < t.events.size() && i < from + CHUNK_EVENTS; ++i) {
            // Separate digests let a run that differs only in timing keep its levels digests, so
            // compare can tell the two apart.
            levels = fnv(levels, t.events[i].changes);
            times = fnv(times, std::to_string(t.events[i].dt));
        }
        d.levels.push_back(levels);
        d.times.push_back(times);
    }
    return d;
}

std::string digests_text(const Digests &d, const std::string &title) {
    std::string s = "# " + title + "\n";
    s += "# Chunks of " + std::to_string(CHUNK_EVENTS) +
         " events, one line each: digest of the lines' changes, digest of the times between them.\n";
    s += "header " + hex(d.header) + "\n";
    s += "events " + std::to_string(d.events) + "\n";
    for (size_t i = 0; i < d.levels.size(); ++i) s += hex(d.levels[i]) + " " + hex(d.times[i]) + "\n";
    return s;
}

bool parse_digests(const std::string &text, Digests *d) {
    *d = Digests{};
    std::istringstream in(text);
    std::string line;
    bool header = false, events = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string a, b;
        words >> a >> b;
        if (a == "header") {
            d->header = std::stoull(b, nullptr, 16);
            header = true;
        } else if (a == "events") {
            d->events = std::stoull(b);
            events = true;
        } else if (a.size() == 16 && b.size() == 16) {
            d->levels.push_back(std::stoull(a, nullptr, 16));
            d->times.push_back(std::stoull(b, nullptr, 16));
        } else {
            return false;
        }
    }
    // Rounds up, as the last chunk may be short: 600 events need (600 + 255) / 256 = 3 lines, and
    // 0 events need none. A file cut off between chunk lines fails here.
    return header && events && d->levels.size() == (d->events + CHUNK_EVENTS - 1) / CHUNK_EVENTS;
}

namespace {

// The chunk's events with their numbers and absolute times, for a reader
// who looks for them in a waveform viewer.
std::string chunk_events(const Trace &t, size_t chunk) {
    uint64_t at = 0;
    size_t from = chunk * CHUNK_EVENTS;
    for (size_t i = 0; i < from && i < t.events.size(); ++i) at += t.events[i].dt;
    std::string s;
    for (size_t i = from; i < t.events.size() && i < from + CHUNK_EVENTS; ++i) {
        at += t.events[i].dt;
        s += "  event " + std::to_string(i) + " #" + std::to_string(at) + ": " + event_text(t.events[i]) + "\n";
    }
    return s;
}

} // namespace

std::string compare(const Digests &expected, const Trace &actual) {
    if (!actual.error.empty()) return "the trace does not read: " + actual.error;
    Digests got = digests_of(actual);
    // A differing count is no result by itself. It shows up as a differing chunk, since even an
    // event without changes feeds a newline into its digest.
    std::string count_note;
    if (got.events != expected.events)
        count_note = " (" + std::to_string(got.events) + " events, expected " + std::to_string(expected.events) + ")";
    if (got.header != expected.header) return "the trace's header differs:\n" + actual.header;
    for (const char *what : {"levels", "times"}) {
        const bool levels = what[0] == 'l';
        const auto &want = levels ? expected.levels : expected.times;
        const auto &have = levels ? got.levels : got.times;
        for (size_t c = 0; c < want.size() || c < have.size(); ++c) {
            // A chunk that only one side has counts as a difference; when this run is the shorter
            // one, the list of its events can be empty.
            if (c < want.size() && c < have.size() && want[c] == have[c]) continue;
            return std::string("the ") + (levels ? "lines' changes" : "times between events") + " part in chunk " +
                   std::to_string(c) + ", events " + std::to_string(c * CHUNK_EVENTS) + " to " +
                   std::to_string((c + 1) * CHUNK_EVENTS - 1) + count_note + "; this run's events there:\n" +
                   chunk_events(actual, c);
        }
    }
    return "";
}

} // namespace golden_trace
