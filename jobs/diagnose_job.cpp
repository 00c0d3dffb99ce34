#include <bit>
#include <string>
#include <vector>

#include "flash/block_commands.h"
#include "flash/boundary_scan.h"
#include "flash/flash_commands.h"
#include "flash/flash_part.h"
#include "flash/flash_query.h"
#include "flash/pipelined_read.h"
#include "cable/tck.h"
#include "host/signals.h"
#include "jobs/address_pairs.h"
#include "jobs/bus_diagnosis.h"
#include "jobs/job_record.h"
#include "jobs/job_result.h"
#include "jobs/script_jobs.h"
#include "jobs/script_target.h"
#include "jtag/scan.h"
#include "jtag/tap.h"
#include "prompt/script_print.h"

// Nothing here writes to the flash but the commands that read it: reset,
// autoselect and the CFI query. Every fact the flash must answer comes from
// the part record.

namespace {

const FlashCommandBytes &COMMAND = FLASH_PART.commands;

constexpr uint32_t QUERY_WORDS = 0x80; // word addresses 0..7F: pins A1..A7
constexpr int QUERY_ADDRESS_BITS = 7;
constexpr uint32_t RUN_WORDS = 64; // words read at each end of every sixteenth of the flash
constexpr uint32_t ERASED_RUN_PLACES = 16;
// Places spread over the flash where the address lines are told from the
// contents. Each line gets at least two pairs of words at each (A2 and A3,
// whose two neighbours fall inside a run; the others more), so at least 16
// pairs: through a sound line on random contents all 16 read alike with
// chance 2^-256 (2^-240 with one data line broken), so the 23 lines of the
// largest flash conclude, and none falsely fails, but with a chance far
// below one in a million. The places are spread so that a flash only partly
// filled still shows its contents to every line. Reads: 2 runs of 16 words
// and 17 scans each per place and line, 8 * 2 * 17 * 19 = 5168 scans for a
// 1 MiB flash, more for a line that fails.
constexpr uint32_t CONTENT_PLACES = 8;
constexpr uint32_t LARGEST_WORDS = 1u << 23; // 16 MiB, the 24 address pins
// A run that reads one value in all its words with at most this many lines
// low is taken for an erased one (0xFFFF) seen through broken lines.
constexpr int ERASED_ZEROS_AT_MOST = 2;
constexpr uint32_t TDI_PATTERN_BITS = 16;
constexpr uint32_t IDCODE_BITS = 32;

// The CFI words whose values the part record states, by the rules of the
// CFI table: "QRY", the size as a power of two, the times as powers of two.
struct KnownQueryWord {
    uint32_t address;
    uint16_t value;
};

uint16_t log2_of(uint32_t v) { return static_cast<uint16_t>(std::bit_width(v) - 1); }

// "QRY" is every flash's; the times and the size only the menu's part's.
std::vector<KnownQueryWord> known_query_words(bool menu_part) {
    if (!menu_part) return {{0x10, 'Q'}, {0x11, 'R'}, {0x12, 'Y'}};
    const FlashRecord t = menu_part_geometry();
    return {
        {0x10, 'Q'}, {0x11, 'R'}, {0x12, 'Y'},
        {0x1F, log2_of(t.word_typical_us)}, {0x21, log2_of(t.erase_typical_ms)},
        {0x23, static_cast<uint16_t>(log2_of(t.word_max_us) - log2_of(t.word_typical_us))},
        {0x25, static_cast<uint16_t>(log2_of(t.erase_max_ms) - log2_of(t.erase_typical_ms))},
        {0x27, log2_of(t.size_bytes)},
    };
}

// The codes read are the menu's part's, through at most two data lines
// that all read high or all read low: then its table's facts may judge the
// data lines. Another part's differ in bits of both kinds.
bool reads_as(uint16_t manufacturer, uint16_t device, const std::vector<uint16_t> &ids) {
    const uint32_t expected = uint32_t{manufacturer} << 16 | device, read = uint32_t{ids[0]} << 16 | ids[1];
    const uint32_t gained = read & ~expected, lost = expected & ~read;
    if (gained != 0 && lost != 0) return false;
    return std::popcount(gained | lost) <= ERASED_ZEROS_AT_MOST;
}

// The flash's size by its own query when "QRY" came back whole and the
// size is one the L64108 reaches; else 0.
uint32_t flash_words_answered(const std::vector<uint16_t> &query) {
    constexpr uint32_t SIZE_AT = 0x27, SMALLEST = 16, LARGEST = 24; // 2^n bytes
    const bool qry = query[0x10] == 'Q' && query[0x11] == 'R' && query[0x12] == 'Y';
    if (!qry || query[SIZE_AT] < SMALLEST || query[SIZE_AT] > LARGEST) return 0;
    return 1u << (query[SIZE_AT] - 1);
}

// Runs that read one value with at most two lines low, at both ends of
// every sixteenth of the flash, taken for erased words.
std::vector<WordSeen> erased_words_seen(uint32_t flash_words) {
    std::vector<WordSeen> seen;
    std::vector<uint16_t> run;
    const uint32_t step = flash_words / ERASED_RUN_PLACES;
    for (uint32_t n = 0; n < ERASED_RUN_PLACES; ++n) {
        for (uint32_t first : {n * step, (n + 1) * step - RUN_WORDS}) {
            run.resize(RUN_WORDS);
            read_words_pipelined(first, RUN_WORDS, run.data());
            bool uniform = true;
            for (uint16_t w : run) uniform = uniform && w == run[0];
            if (uniform && std::popcount(static_cast<uint16_t>(~run[0])) <= ERASED_ZEROS_AT_MOST)
                seen.push_back(WordSeen{0xFFFF, run[0]});
        }
    }
    return seen;
}

// One place in each eighth of the flash, at a different offset in each.
std::vector<uint32_t> spread_positions(uint32_t flash_words) {
    std::vector<uint32_t> places;
    const uint32_t step = flash_words / CONTENT_PLACES;
    for (uint32_t k = 0; k < CONTENT_PLACES; ++k)
        places.push_back(k * step + static_cast<uint32_t>((uint64_t{k} * 0x9E3779B1u + 0x3C6EF372u) % step));
    return places;
}

const char *line_state_key(LineState state) {
    switch (state) {
    case LineState::ok: return "ok";
    case LineState::high: return "high";
    case LineState::low: return "low";
    case LineState::joined: return "joined";
    case LineState::untested: return "untested";
    case LineState::alike: return "alike";
    }
    return "untested";
}

void print_line(const LineVerdict &v) {
    print_result("%s: %s\n", v.name.c_str(), line_state_text(v).c_str());
    nlohmann::ordered_json line = {{"line", v.name}, {"state", line_state_key(v.state)}};
    if (v.state == LineState::joined) line["joined_to"] = v.joined_to;
    job_result()["lines"].push_back(line);
}

LineVerdict verdict(const char *name, LineState state) {
    LineVerdict v;
    v.name = name;
    v.state = state;
    return v;
}

// The identification and TDI in one scan, with no instruction loaded: the
// TAP reset selects IDCODE, whose update does nothing, so a broken TDI
// cannot load EXTEST and drive the pins with whatever it brings. Captured
// bit k comes out while bit k goes in: the 32 identification bits, then
// the pattern, 32 bits late on a cable that shifts whole scans (ftdi,
// openocd:) and 33 on one that clocks bit by bit, whose scan has a lead-in.
// The pattern matches itself at no shift of one, so either place tells.
struct IdAndTdi {
    uint32_t idcode;
    LineState tdi;
};

IdAndTdi read_id_and_tdi() {
    constexpr uint32_t PATTERN_AT = IDCODE_BITS + 1;
    constexpr uint32_t PATTERN_EARLY = IDCODE_BITS;
    const uint8_t pattern[TDI_PATTERN_BITS] = {0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1};
    uint8_t in[PATTERN_AT + TDI_PATTERN_BITS] = {};
    uint8_t out[PATTERN_AT + TDI_PATTERN_BITS] = {};
    for (uint32_t k = 0; k < TDI_PATTERN_BITS; ++k) in[k] = pattern[k];
    scan_dr_capture(in, PATTERN_AT + TDI_PATTERN_BITS, out);
    scan_flush();
    IdAndTdi r{0, LineState::ok};
    for (uint32_t k = 0; k < IDCODE_BITS; ++k) r.idcode |= static_cast<uint32_t>(out[k]) << k;
    bool same = true, same_early = true, all_high = true;
    for (uint32_t k = 0; k < TDI_PATTERN_BITS; ++k) {
        if (out[PATTERN_AT + k] != pattern[k]) same = false;
        if (out[PATTERN_EARLY + k] != pattern[k]) same_early = false;
        if (!out[PATTERN_EARLY + k] || !out[PATTERN_AT + k]) all_high = false;
    }
    if (!same && !same_early) r.tdi = all_high ? LineState::high : LineState::low;
    return r;
}

// TRST low puts the IDCODE instruction back in place of BYPASS.
LineState judge_trst(uint32_t idcode) {
    scan_ir(IR_BYPASS);
    scan_trst(0);
    scan_trst(1);
    uint8_t zeros[IDCODE_BITS] = {};
    uint8_t out[IDCODE_BITS] = {};
    scan_dr_capture(zeros, IDCODE_BITS, out);
    scan_flush();
    uint32_t read = 0;
    for (uint32_t k = 0; k < IDCODE_BITS; ++k) read |= static_cast<uint32_t>(out[k]) << k;
    return read == idcode ? LineState::ok : LineState::high; // a TRST that never goes low at the chip
}

void read_run(uint32_t first, uint32_t count, std::vector<uint16_t> *out) {
    out->resize(count);
    read_words_pipelined(first, count, out->data());
}

void unlock(uint8_t command) {
    bus_write_word(FLASH_PART.unlock_address_1, COMMAND.unlock_1);
    bus_write_word(FLASH_PART.unlock_address_2, COMMAND.unlock_2);
    bus_write_word(FLASH_PART.unlock_address_1, command);
}

int finish(const std::vector<LineVerdict> &lines, const char *cause) {
    std::string failing;
    int untested = 0;
    nlohmann::ordered_json failing_names = nlohmann::ordered_json::array();
    for (const LineVerdict &v : lines) {
        if (v.state == LineState::untested) ++untested;
        else if (v.state != LineState::ok) failing += (failing.empty() ? "" : ", ") + v.name, failing_names.push_back(v.name);
    }
    nlohmann::ordered_json &out = job_result();
    out["failing"] = failing_names;
    out["untested"] = untested;
    out["cause"] = cause != nullptr ? nlohmann::ordered_json(cause) : nlohmann::ordered_json();
    // The verdict line's case: a cause that stopped the tests, failing
    // lines, some untested, or every line working.
    out["verdict"] = cause != nullptr ? "stopped" : !failing.empty() ? "failing" : untested > 0 ? "untested" : "ok";
    if (cause != nullptr) {
        print_result("veredicto: %s\n", cause);
        return 1;
    }
    if (!failing.empty()) {
        print_result("veredicto: fallan %s; revisa sus pistas y soldaduras\n", failing.c_str());
        return 1;
    }
    if (untested > 0)
        print_result("veredicto: ninguna linea probada falla; %d sin probar\n", untested);
    else
        print_result("veredicto: todas las lineas funcionan\n");
    return 0;
}

std::vector<LineVerdict> untested_bus() {
    std::vector<LineVerdict> lines;
    for (int i = 0; i < FLASH_PART.cells.data_count; ++i)
        lines.push_back(verdict(("D" + std::to_string(i)).c_str(), LineState::untested));
    // A0 selects no word of a 16-bit flash: the word lines are A1 up.
    for (int line = 1; line <= top_address_line(menu_part_geometry()); ++line)
        lines.push_back(verdict(("A" + std::to_string(line)).c_str(), LineState::untested));
    return lines;
}

} // namespace

int run_diagnose_job() {
    begin_job();
    const IdAndTdi first = read_id_and_tdi();
    const uint32_t id = first.idcode;
    record_idcode(id);
    job_result()["idcode"] = json_hex(id);
    job_result()["idcode_ok"] = id == FLASH_PART.idcode;
    job_result()["lines"] = nlohmann::ordered_json::array();
    std::vector<LineVerdict> lines;

    // A TDO that never moves says nothing of the other lines.
    if (id == 0xFFFFFFFF || id == 0) {
        for (const char *name : {"TCK", "TMS", "TDI"}) lines.push_back(verdict(name, LineState::untested));
        lines.push_back(verdict("TDO", id == 0 ? LineState::low : LineState::high));
        lines.push_back(verdict("TRST", LineState::untested));
        std::vector<LineVerdict> bus = untested_bus();
        lines.insert(lines.end(), bus.begin(), bus.end());
        for (const LineVerdict &v : lines) print_line(v);
        return finish(lines, "TDO no cambia: sin chip, sin alimentacion, el cable suelto o TRST siempre baja");
    }
    // An identification shifted out whole, with the 1 it always ends in,
    // took TCK and TMS to Shift-DR and back.
    const LineState clocked = (id & 1) ? LineState::ok : LineState::untested;
    lines.push_back(verdict("TCK", clocked));
    lines.push_back(verdict("TMS", clocked));
    const bool tdi_works = first.tdi == LineState::ok;
    lines.push_back(verdict("TDI", first.tdi));
    lines.push_back(verdict("TDO", LineState::ok));
    // BYPASS is loaded through TDI: without it TRST cannot be told.
    lines.push_back(verdict("TRST", tdi_works ? judge_trst(id) : LineState::untested));
    tap_reset();
    if (id != FLASH_PART.idcode || !tdi_works) {
        print_result("idcode: %08X %s\n", id, id == FLASH_PART.idcode ? "ok" : "error");
        std::vector<LineVerdict> bus = untested_bus();
        lines.insert(lines.end(), bus.begin(), bus.end());
        for (const LineVerdict &v : lines) print_line(v);
        return finish(lines, !tdi_works ? "sin TDI no se carga EXTEST: el bus de la flash no se ha probado"
                                        : "el chip no contesta como un L64108: el bus de la flash no se ha probado");
    }
    print_result("idcode: %08X ok\n", id);

    load_bypass();
    flash_reset();
    // The array first, in read mode, before any command could leave the
    // flash elsewhere.
    std::vector<uint16_t> base;
    read_run(0, QUERY_WORDS, &base);

    bus_write_word(FLASH_PART.cfi_query_address, COMMAND.cfi_query);
    std::vector<uint16_t> query;
    read_run(0, QUERY_WORDS, &query);
    // An Intel part leaves the query only for its own read-array command.
    constexpr uint32_t PRIMARY_SET_AT = 0x13;
    const bool intel = query[PRIMARY_SET_AT] == 0x0001 || query[PRIMARY_SET_AT] == 0x0003;
    if (intel) reset_to_read_array(CommandSet::intel);
    else flash_reset();
    const bool query_answered = query != base;
    // A flash whose query cannot be read for its size is judged over all 24
    // pins; the lines above the menu's part's that read alike are taken for
    // lines the flash does not have.
    const uint32_t answered_words = flash_words_answered(query);
    const uint32_t flash_words = answered_words != 0 ? answered_words : LARGEST_WORDS;
    int address_bits = address_bits_of(flash_words);

    std::vector<WordSeen> seen = erased_words_seen(flash_words);
    // The address lines from the contents, every word read kept for the data
    // lines.
    std::vector<uint16_t> array_words;
    std::vector<AddressPairs> pairs;
    const std::vector<uint32_t> positions = spread_positions(flash_words);
    for (int b = 0; b < address_bits; ++b) pairs.push_back(judge_address_pairs(flash_words, b, positions, &array_words));
    untell_repeating_top(&pairs);
    if (answered_words == 0)
        while (address_bits > top_address_line(menu_part_geometry()) &&
               pairs[static_cast<size_t>(address_bits - 1)].state != LineState::ok)
            --address_bits;

    unlock(COMMAND.autoselect);
    std::vector<uint16_t> ids;
    read_run(0, 2, &ids);
    flash_reset();
    const bool autoselect_answered = ids[0] != base[0] || ids[1] != base[1];
    job_record.has_part = autoselect_answered;
    job_record.manufacturer = ids[0];
    job_record.device = ids[1];

    // The address lines first, from differences alone. Where a stuck line
    // sits shows in the known words: with the level guessed right, the words
    // whose address already has that level read as they must; a wrong guess
    // takes other words of the table for them. The guess with the fewest
    // failing data lines (and then the most words seen) stands.
    std::vector<int> stuck;
    std::vector<LineState> low_address(QUERY_ADDRESS_BITS, LineState::untested);
    for (int b = 0; b < QUERY_ADDRESS_BITS; ++b) {
        if (!query_answered) {
            // Without the query only the array's own words can show a line working.
            low_address[b] = query_address_bit_works(base, b) ? LineState::ok : LineState::untested;
            continue;
        }
        low_address[b] = query_address_bit_works(query, b) ? LineState::ok : LineState::low;
        if (low_address[b] != LineState::ok) stuck.push_back(b);
    }
    // With a low address line stuck the codes come from elsewhere: the
    // menu's part's facts stand, judged only in the words they still reach.
    // A command the broken lines garble may leave autoselect unanswered:
    // the query's facts then stand as they always did.
    const bool menu_part = query_answered && (!autoselect_answered || !stuck.empty() ||
                                              reads_as(FLASH_PART.manufacturer_id, FLASH_PART.device_id, ids));
    const std::vector<WordSeen> erased = seen;
    auto seen_with = [&](uint32_t high_mask) {
        std::vector<WordSeen> words = erased;
        if (!query_answered) return words;
        for (const KnownQueryWord &k : known_query_words(menu_part)) {
            bool intact = true;
            for (int b : stuck) intact = intact && ((k.address >> b & 1) == (high_mask >> b & 1));
            if (intact) words.push_back(WordSeen{k.value, query[k.address]});
        }
        if (stuck.empty() && menu_part && autoselect_answered) {
            words.push_back(WordSeen{FLASH_PART.manufacturer_id, ids[0]});
            words.push_back(WordSeen{FLASH_PART.device_id, ids[1]});
        }
        return words;
    };
    uint32_t best_mask = 0;
    int best_failing = 0;
    size_t best_words = 0;
    for (uint32_t guess = 0; guess < (1u << stuck.size()); ++guess) {
        uint32_t high_mask = 0;
        for (size_t i = 0; i < stuck.size(); ++i)
            if (guess >> i & 1) high_mask |= 1u << stuck[i];
        std::vector<WordSeen> words = seen_with(high_mask);
        int failing = failing_lines(judge_data_lines(words));
        if (guess == 0 || failing < best_failing || (failing == best_failing && words.size() > best_words)) {
            best_mask = high_mask;
            best_failing = failing;
            best_words = words.size();
        }
    }
    for (int b : stuck) low_address[b] = (best_mask >> b & 1) ? LineState::high : LineState::low;
    seen = seen_with(best_mask);

    std::vector<LineVerdict> data = merge_data_verdicts(judge_data_lines(seen), judge_array_data_lines(array_words));
    lines.insert(lines.end(), data.begin(), data.end());
    for (int b = 0; b < address_bits; ++b) {
        LineVerdict v = address_pairs_verdict(b, pairs[static_cast<size_t>(b)]);
        // The query tells a stuck low line's level, and that a line it saw
        // work is not stuck; the contents tell a join it may miss.
        const LineState q = b < QUERY_ADDRESS_BITS ? low_address[b] : LineState::untested;
        if (q == LineState::low || q == LineState::high) v.state = q;
        else if (q == LineState::ok && (v.state == LineState::untested || v.state == LineState::alike))
            v.state = LineState::ok;
        lines.push_back(v);
    }
    for (const LineVerdict &v : lines) print_line(v);
    if (pending_ending_signal() != 0) return 128 + pending_ending_signal();
    bool any_fails = false;
    for (const LineVerdict &v : lines) any_fails = any_fails || (v.state != LineState::ok && v.state != LineState::untested);
    if (!query_answered && !any_fails) return finish(lines, "la flash no contesta a la consulta CFI: sin flash, sin alimentacion, o una linea "
                             "de direccion o de datos que rompe la orden");
    return finish(lines, nullptr);
}
