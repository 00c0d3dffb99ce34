#pragma once
// The console texts that whole-session tests expect, written once from the
// tool's documented banner, menu and closing lines.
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
inline const std::string CONSOLE_LOST = "\nError, no se puede leer la consola\n";
inline const std::string FATAL_TAIL = "\nPulsa una tecla para finalizar\n";

} // namespace console_texts
