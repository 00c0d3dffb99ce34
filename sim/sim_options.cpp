/*
 * Turns the option text of the simulated receiver into a SimOptions, which Receiver then works
 * from. The text is cut into items, a first pass settles the flash part, and a second hands each
 * item to apply, which checks it against that part and stores it. Results gather in a local copy
 * that reaches the caller only when every item was accepted. A refusal travels up as false with a
 * short Spanish reason, which parse_sim_options wraps with the program's name and the option's
 * text.
 */
#include "sim/sim_options.h"

#include "sim/program_name.h"
#include "text/number_rule.h"
#include "text/option_list.h"

#include <cstdio>

namespace {

constexpr uint32_t MAX_ERASE_MS = 3600000; // an hour of simulated time

// The mask must equal the line's value in cable_bits (sim/receiver.h), because
// Receiver::read_status tests it against the last byte on the data register. With loop=TCK it is
// 0x02, so TDO reads 1 while TCK is high.
struct LoopLine {
    const char *name;
    uint8_t mask;
};
constexpr LoopLine LOOP_LINES[] = {{"TMS", 0x01}, {"TCK", 0x02}, {"TDI", 0x04}, {"TRST", 0x08}};

// A flash word address of the part the options name.
bool parse_word_address(const std::string &value, const SimOptions &o, uint32_t *word, std::string *why) {
    // A flash word is two bytes: a part of 1 MiB has 524288 words and takes addresses 0 to 7FFFF.
    const uint32_t words = o.part->bytes / 2;
    if (parse_address_number(value, words - 1, word)) return true;
    // The text is 54 characters, so with up to 8 hex digits and the closing null it needs 63
    // bytes; snprintf would cut a message that outgrew the array.
    char range[80];
    std::snprintf(range, sizeof range, "se espera una direccion de palabra hexadecimal de 0 a %X", words - 1);
    *why = range;
    return false;
}

// Each names another broken line, so they may come more than once.
const std::vector<std::string> MANY_TIMES = {"stuck", "open", "short"};

// These three are filters for sim_part_names, so that a refusal can list the parts the option does
// apply to.
bool has_buffer(const SimPart &p) { return p.buffer_words > 0; }
bool uses_intel(const SimPart &p) { return p.commands == CommandSet::intel; }
bool locks_blocks(const SimPart &p) { return p.locked_at_power_up; }

// part=NAME comes first, whatever its place: the other options speak of
// the part's words and command set.
bool apply_part(const std::string &value, SimOptions *o, std::string *why) {
    const SimPart *part = find_sim_part(value);
    // The comma operator stores the message and then yields false as the result; apply refuses in
    // the same way.
    if (!part) return *why = "parte desconocida; se conocen " + sim_part_names(), false;
    o->part = part;
    return true;
}

// Each test asks for the key and for the presence of a value together, so a known key in the wrong
// form (noflash=1, or tdo alone) falls through to the unknown-option message at the end.
bool apply(const OptionItem &option, SimOptions *o, std::string *why) {
    const std::string &key = option.key, &value = option.value;
    const bool has_value = option.has_value;

    if (key == "noflash" && !has_value) {
        o->flash_present = false;
        return true;
    }
    if (key == "no-bypass" && !has_value) {
        if (o->part->commands != CommandSet::amd) return *why = "la flash no usa las ordenes de AMD", false;
        o->without_bypass = true;
        return true;
    }
    if (key == "tdo" && has_value) {
        if (value == "high") o->tdo = TdoSource::stuck_high;
        else if (value == "low") o->tdo = TdoSource::stuck_low;
        else return *why = "se espera tdo=high o tdo=low", false;
        return true;
    }
    if (key == "idcode" && has_value) {
        if (!parse_address_number(value, UINT32_MAX, &o->idcode)) return *why = "se espera un numero hexadecimal de 32 bits", false;
        return true;
    }
    if (key == "erase-ms" && has_value) {
        if (!parse_decimal_number(value, MAX_ERASE_MS, &o->erase_ms))
            return *why = "se espera un numero decimal de milisegundos, hasta 3600000", false;
        o->has_erase_ms = true;
        return true;
    }
    if (key == "part" && has_value) return true; // taken before the others
    // The parse result is both the flag and the return value, so the has_ flag is true only if the
    // word was accepted. Receiver::configure passes NO_WORD to the flash when it is false.
    if (key == "weak" && has_value) return o->has_weak_word = parse_word_address(value, *o, &o->weak_word, why);
    if (key == "slow" && has_value) return o->has_slow_word = parse_word_address(value, *o, &o->slow_word, why);
    if (key == "dq5" && has_value) {
        // The layout lists runs of blocks, so the sector count is the sum over the runs: runs of
        // 1, 2, 1 and 15 give 19 sectors, numbered 0 to 18.
        uint32_t blocks = 0;
        for (const BlockRun &run : o->part->layout) blocks += run.count;
        if (!parse_decimal_number(value, blocks - 1, &o->failing_sector))
            return *why = "se espera un numero de sector de 0 a " + std::to_string(blocks - 1), false;
        if (o->part->commands != CommandSet::amd)
            return *why = "la flash no usa las ordenes de AMD", false;
        o->has_failing_sector = true;
        return true;
    }
    if (key == "zeroed" && has_value) return o->has_stuck_word = parse_word_address(value, *o, &o->stuck_word, why);
    if (key == "buffer-abort" && has_value) {
        if (o->part->buffer_words == 0) return *why = "la flash no tiene bufer de escritura; lo tiene part=" + sim_part_names(has_buffer), false;
        return o->has_buffer_abort_word = parse_word_address(value, *o, &o->buffer_abort_word, why);
    }
    if ((key == "intel-program-fail" || key == "intel-erase-fail" || key == "locked-down") && has_value) {
        if (o->part->commands != CommandSet::intel)
            return *why = "la flash no usa las ordenes de Intel; las usa part=" + sim_part_names(uses_intel), false;
        if (key == "intel-program-fail")
            return o->has_program_fail_word = parse_word_address(value, *o, &o->program_fail_word, why);
        if (key == "locked-down" && !o->part->locked_at_power_up)
            return *why = "la flash no tiene bits de bloqueo; los tiene part=" + sim_part_names(locks_blocks), false;
        if (key == "locked-down")
            return o->has_locked_down_word = parse_word_address(value, *o, &o->locked_down_word, why);
        return o->has_erase_fail_word = parse_word_address(value, *o, &o->erase_fail_word, why);
    }
    if ((key == "stuck" || key == "open" || key == "short") && has_value) return parse_bus_fault(key, value, &o->bus, why);
    if (key == "loop" && has_value) {
        for (const LoopLine &l : LOOP_LINES) {
            if (value == l.name) {
                // This shares the tdo field with tdo=, so of the two options the later one in the
                // text decides: tdo=high,loop=TCK ends as loop_line.
                o->tdo = TdoSource::loop_line;
                o->loop_mask = l.mask;
                return true;
            }
        }
        return *why = "se espera loop=TMS, TCK, TDI o TRST", false;
    }
    return *why = "opcion desconocida", false;
}

} // namespace

bool parse_sim_options(const std::string &text, SimOptions *out, std::string *error) {
    SimOptions o;
    const OptionList list = split_option_list(text, MANY_TIMES);
    if (list.fault == OptionListFault::repeated) {
        *error = sim_prefix() + "la opcion " + list.repeated + " del receptor simulado se ha dado dos veces";
        return false;
    }
    auto refuse = [&](const std::string &option, const std::string &why) {
        *error = sim_prefix() + "opcion no valida del receptor simulado: " + option + " (" + why + ")";
        return false;
    };
    for (const OptionItem &option : list.items) {
        std::string why;
        if (option.key == "part" && option.has_value && !apply_part(option.value, &o, &why))
            return refuse(option.text, why);
    }
    // Checked after the part pass, so a text with both an unknown part and a stray comma is
    // refused for the part.
    if (list.fault == OptionListFault::empty_item) {
        *error = sim_prefix() + "opcion vacia en el receptor simulado (sobra una coma)";
        return false;
    }
    for (const OptionItem &option : list.items) {
        std::string why;
        if (!apply(option, &o, &why)) return refuse(option.text, why);
    }
    *out = o;
    return true;
}

// The path cannot hold a comma itself: "a.bin,weak=10,tdo=low" gives "a.bin" and
// "weak=10,tdo=low". A leading comma gives an empty path, which Receiver::open_from_text refuses.
FlashArgument split_flash_argument(const std::string &text) {
    size_t comma = text.find(',');
    if (comma == std::string::npos) return FlashArgument{text, ""};
    return FlashArgument{text.substr(0, comma), text.substr(comma + 1)};
}
