#pragma once
// The console texts that whole-session tests expect, written once from the
// tool's documented banner, menu and closing lines.
#include <cstdint>
#include <string>

namespace console_texts {

inline const std::string BANNER = "\n.------------------------------------------------."
                                  "\n|                Quenvar-Flashbox                |"
                                  "\n|            L64108 Version 1.0  Taliro          |"
                                  "\n'------------------------------------------------'\n";

// With the empty line before it.
inline const std::string MENU = "\n"
                                "0 -> Fin\n"
                                "1 -> Test de la interface\n"
                                "2 -> Test de dialogo entre el L64108 y la flash\n"
                                "3 -> Escritura de la flash\n"
                                "4 -> Lectura de la flash\n"
                                "5 -> Borrar un sector\n"
                                "6 -> Vision rapida de la flash\n"
                                "7 -> Verificacion rapida de la flash con un fichero\n";

inline const std::string FAREWELL = "\nPresiona una tecla para finalizar.";
inline const std::string IDENT_OK = "\nIdent: 0110 0001001110011101 00000110110 1 ok\n";

// A failed identification: the bits read, as the tool writes them (fields
// apart, most significant bit first), then the pattern it expected.
inline std::string ident_failed(const std::string &bits_read) {
    return "\nError de lectura de device ID\nVerifica los cables de alimentacion\n64108: " + bits_read +
           "\nIdent: 0110 0001001110011101 00000110110 1\n\n";
}
// The same for a 32-bit value read.
inline std::string ident_failed(uint32_t read) {
    std::string bits;
    for (int bit = 31; bit >= 0; --bit) {
        bits += (read >> bit) & 1 ? '1' : '0';
        if (bit == 28 || bit == 12 || bit == 1) bits += ' ';
    }
    return ident_failed(bits);
}
// TDO held high (no target, no power): every bit reads 1.
inline const std::string IDENT_ALL_ONES = ident_failed(0xFFFFFFFFu);
inline const std::string CONSOLE_LOST = "\nError, no se puede leer la consola\n";
inline const std::string FATAL_TAIL = "\nPulsa una tecla para finalizar\n";

} // namespace console_texts
