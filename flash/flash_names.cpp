#include "flash/flash_names.h"

namespace {

struct FlashMaker {
    uint16_t code;
    const char *name;
};

// JEDEC manufacturer codes as the flash answers them in x16 mode.
constexpr FlashMaker MAKERS[] = {
    {0x0001, "AMD/Spansion"},
    {0x0020, "ST"},
    {0x0089, "Intel"},
    {0x00C2, "Macronix"},
};

struct FlashName {
    uint16_t manufacturer;
    uint16_t device;
    const char *name; // maker and part, as the datasheet names them
};

// Device codes from the parts' datasheets; a part of the 0001 code made
// after AMD's flash went to Spansion carries Spansion's name.
constexpr FlashName PARTS[] = {
    {0x0001, 0x22DA, "AMD Am29LV800BT"},
    {0x0001, 0x225B, "AMD Am29LV800BB"},
    {0x0001, 0x22C4, "AMD Am29LV160DT"},
    {0x0001, 0x2249, "AMD Am29LV160DB"},
    {0x0001, 0x22F6, "AMD Am29LV320DT"},
    {0x0001, 0x22F9, "AMD Am29LV320DB"},
    // The first of three device words: the other two tell the size.
    {0x0001, 0x227E, "Spansion S29GL (MirrorBit)"},
    {0x0020, 0x22C4, "ST M29W160ET"},
    {0x0089, 0x8897, "Intel 28F320B3B"},
    {0x0089, 0x88C5, "Intel 28F320C3B"},
    {0x00C2, 0x22CB, "Macronix MX29LV640EB"},
};

} // namespace

std::string flash_part_name(uint16_t manufacturer, uint16_t device) {
    for (const FlashName &p : PARTS)
        if (p.manufacturer == manufacturer && p.device == device) return p.name;
    for (const FlashMaker &m : MAKERS)
        if (m.code == manufacturer) return std::string(m.name) + " (dispositivo desconocido)";
    return "desconocido";
}
