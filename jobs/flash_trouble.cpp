#include "jobs/flash_trouble.h"

#include "flash/flash_part.h"
#include "jobs/progress_line.h"
#include "jobs/script_target.h"
#include "prompt/script_print.h"

namespace {

// What an Intel status register says went wrong.
const char *status_meaning(FlashEnd end, bool erase) {
    switch (end) {
    case FlashEnd::locked: return "bloque bloqueado";
    case FlashEnd::low_voltage: return "tension de programacion baja";
    case FlashEnd::failed: return erase ? "error de borrado" : "error de programacion";
    case FlashEnd::done:
    case FlashEnd::timeout:
    case FlashEnd::aborted: return "";
    }
    return "";
}

} // namespace

uint32_t cpu_address_of(uint32_t word_address) { return FLASH_PART.cpu_base + 2 * word_address; }

int report_erase_trouble(const FlashOutcome &outcome, uint32_t block, uint32_t bound_ms) {
    progress_end();
    const uint32_t cpu = cpu_address_of(outcome.word_address);
    switch (outcome.end) {
    case FlashEnd::timeout:
        print_error("flashbox: el bloque %u no termino de borrarse en %u ms, el maximo de la flash\n", block, bound_ms);
        return 1;
    case FlashEnd::failed:
        if (script_geometry.commands == CommandSet::amd) {
            print_error("flashbox: la flash no pudo borrar el bloque %u (DQ5, limite de tiempo)\n", block);
            return 1;
        }
        break;
    case FlashEnd::locked:
    case FlashEnd::low_voltage:
    case FlashEnd::aborted: break;
    case FlashEnd::done: return 0;
    }
    print_error("flashbox: la flash no pudo borrar el bloque %u en %08X (registro de estado %02X: %s); los bloques "
                "siguientes no se han tocado\n",
                block, cpu, outcome.status & 0xFF, status_meaning(outcome.end, true));
    return 3;
}

int report_program_trouble(const FlashOutcome &outcome, uint32_t block) {
    progress_end();
    const uint32_t cpu = cpu_address_of(outcome.word_address);
    switch (outcome.end) {
    case FlashEnd::done: return 0;
    case FlashEnd::timeout:
        print_error("flashbox: la flash no termino de programar en %08X (bloque %u)\n", cpu, block);
        return 1;
    case FlashEnd::aborted:
        print_error("flashbox: la flash aborto otra vez la escritura por bufer en %08X (bloque %u); los bloques "
                    "siguientes no se han tocado\n",
                    cpu, block);
        return 3;
    case FlashEnd::failed:
        if (script_geometry.commands == CommandSet::amd) {
            print_error("flashbox: la flash no pudo programar en %08X (bloque %u; DQ5, limite de tiempo)\n", cpu,
                        block);
            return 3;
        }
        break;
    case FlashEnd::locked:
    case FlashEnd::low_voltage: break;
    }
    print_error("flashbox: la flash no pudo programar la palabra en %08X (bloque %u; registro de estado %02X: %s); "
                "los bloques siguientes no se han tocado\n",
                cpu, block, outcome.status & 0xFF, status_meaning(outcome.end, false));
    return 3;
}
