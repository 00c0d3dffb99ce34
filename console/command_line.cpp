/*
 * Turns argv into a CommandLine and holds the usage and help texts. parse_command_line walks the
 * arguments once: the host-side options are taken wherever they stand, the first bare word becomes
 * the command, and whatever else follows it is kept for the command to check. Rules that tie one
 * option to another wait until the walk is over, since the options may come in any order. Nothing
 * is printed here: an error goes back to the caller as one line of text.
 */
#include "console/command_line.h"

#include <cstring>
#include <set>
#include <string>

#include "adapters/cable_table.h"

// The extern declaration in the header gives this const array linkage outside the file; without it
// a const at namespace scope would be local to this one. The same usage lines open
// HELP_TEXT_BEFORE_CABLES, so a new option has to be added in both places.
const char USAGE_TEXT[] =
    "Uso: flashbox [--cable CABLE] [--trace FICHERO.vcd] [--quiet] [--log FICHERO] [ORDEN ARGUMENTO...] [--help] "
    "[--version] [--list-cables] [--list-layouts] [--list-parts]\n";

namespace {

// --help before the cables' lines.
const char HELP_TEXT_BEFORE_CABLES[] =
    "Uso: flashbox [--cable CABLE] [--trace FICHERO.vcd] [--quiet] [--log FICHERO] [ORDEN ARGUMENTO...] [--help] "
    "[--version] [--list-cables] [--list-layouts] [--list-parts]\n"
    "\n"
    "Lee, borra, programa y verifica la flash de un receptor L64108 por su\n"
    "puerto JTAG, con un cable en el puerto paralelo. Sin ORDEN, el menu.\n"
    "\n"
    "ORDEN (para guiones: sin menu ni teclas, un trabajo y su estado de salida):\n"
    "  info [--checksum]    identifica el L64108 y la flash (autoselect y CFI):\n"
    "                       tamano, bloques, regiones, arranque, comandos\n"
    "  read FICHERO [--address DIR] [--length BYTES] [--raw]\n"
    "          [--blocks LISTA|--keep LISTA]\n"
    "                       lee la flash a FICHERO, desde DIR (BFC00000 por\n"
    "                       defecto) hasta el final, o BYTES bytes, o los\n"
    "                       bloques seguidos de la lista\n"
    "  program FICHERO [--raw] [--address DIR] [--verify full|spot|none]\n"
    "          [--skip-unchanged] [--backup COPIA] [--blocks LISTA|--keep LISTA]\n"
    "          [--dry-run]\n"
    "                       borra, programa y verifica cada bloque de la imagen\n"
    "                       (en un bloque que cubre solo en parte, el resto\n"
    "                       queda como estaba)\n"
    "  verify FICHERO [--raw] [--address DIR] [--blocks LISTA|--keep LISTA]\n"
    "                       compara cada palabra de la imagen con la flash;\n"
    "                       si difieren, nombra los bloques como LISTA\n"
    "  erase LISTA|all|--blocks LISTA|--keep LISTA|--address DIR --length BYTES\n"
    "          [--dry-run]\n"
    "                       borra bloques (0 a N-1, en orden de direccion) y\n"
    "                       comprueba que leen FFFF\n"
    "  svf program FICHERO SALIDA.svf [--raw] [--address DIR] [--verify full|none]\n"
    "          [--tck HZ] [--blocks LISTA|--keep LISTA]\n"
    "                       escribe el trabajo de program como fichero SVF para\n"
    "                       un reproductor JTAG (svf de OpenOCD); con --cable,\n"
    "                       para la flash que contesta, si no la del menu\n"
    "  diagnose             prueba las lineas del cable y del bus de la flash\n"
    "                       sin escribir en ella: ok, falla o sin probar\n"
    "\n"
    "  FICHERO -            la entrada estandar (program, verify) o la salida\n"
    "                       estandar (read; los mensajes van entonces a la\n"
    "                       salida de errores)\n"
    "  --raw                el fichero son solo palabras (byte alto primero),\n"
    "                       sin cabecera QUEN; --address dice donde van\n"
    "  --address DIR        direccion de CPU de una palabra, en hexadecimal\n"
    "                       (BFC00000 + su desplazamiento par)\n"
    "  --length BYTES       bytes a leer o borrar, un numero par: en decimal, o\n"
    "                       en hexadecimal tras 0x; k y M multiplican por 1024\n"
    "                       y por 1048576 (64k, 0x10000, 1M)\n"
    "  --verify MODO        full: cada palabra de cada bloque (por defecto);\n"
    "                       spot: ocho palabras por bloque; none: ninguna\n"
    "  --skip-unchanged     no toca un bloque que ya tiene sus datos\n"
    "  --force-lines        program, erase, svf: sigue aunque una linea de\n"
    "                       direccion lea igual sus palabras (dos mitades que\n"
    "                       de verdad guardan lo mismo)\n"
    "  --tck HZ             svf: cada espera en ciclos de TCK a esa frecuencia\n"
    "                       (30M, 6000k), sin tiempos SEC\n"
    "  --backup COPIA       antes de nada lee la flash entera a COPIA\n"
    "  --blocks LISTA       solo esos bloques de la imagen (p. ej. 3,4,10 o\n"
    "                       1,4-6), o de la flash (erase, read)\n"
    "  --sectors LISTA      lo mismo que --blocks\n"
    "  --keep LISTA         todos los bloques de la imagen (o de la flash)\n"
    "                       menos esos\n"
    "  --dry-run            program, erase: abre el cable, identifica la flash\n"
    "                       y dice que bloques borraria y programaria y que\n"
    "                       palabras guardaria, sin escribir nada\n"
    "  --checksum           info: tambien crc32 y sha256 de la flash entera\n"
    "  --log FICHERO        anade una linea JSON por trabajo a FICHERO\n"
    "  --json               el resultado como un objeto JSON en la salida\n"
    "                       estandar, en lugar de las lineas (no con -)\n"
    "  --quiet              sin linea de progreso\n"
    "  Cada opcion se da una sola vez, tambien las de un cable (ftdi, sim:).\n"
    "  Numeros: direcciones y bases de puerto en hexadecimal (0x opcional);\n"
    "    longitudes en decimal, o en hexadecimal tras 0x, con k (1024) o M\n"
    "    (1048576); frecuencias en Hz, en decimal, con k (1000) o M\n"
    "    (1000000); k y M en mayuscula o minuscula.\n"
    "\n"
    "CABLE:\n";

// After the cables' lines, which adapters/cable_table.cpp writes.
const char HELP_TEXT_AFTER_CABLES[] =
    "\n"
    "--trace FICHERO.vcd    guarda las lineas del cable (tck, tms, tdi, trst,\n"
    "                       tdo) en FICHERO.vcd, para GTKWave o sigrok; no con\n"
    "                       openocd ni ftdi, que mueven las lineas ellos mismos\n"
    "--list-layouts         las placas de ftdi,layout=PLACA, una por linea\n"
    "--list-parts           las flashes de sim:FICHERO,part=NOMBRE, una por linea\n"
    "--list-cables          los cables, uno por linea: su forma y lo que alcanza\n"
    "\n"
    "Estado de salida: 0 fin normal, 1 error, 2 uso incorrecto, 3 la flash\n"
    "no tiene lo pedido (ORDEN: verify que difiere, palabra que no se programa,\n"
    "bloque que no lee FFFF, error de estado de una flash Intel o bloque\n"
    "bloqueado, bufer de escritura abortado dos veces), 128+N terminado por la\n"
    "senal N.\n";

} // namespace

// The cable lines are fetched at each call and set between the "CABLE:" heading that ends the
// first text and the blank line that opens the second.
std::string help_text() { return HELP_TEXT_BEFORE_CABLES + cable_help_text() + HELP_TEXT_AFTER_CABLES; }

namespace {

// The option an argument gives, or null for the command and its arguments.
const char *option_of(const char *arg) {
    // This list serves the duplicate check alone; parse_command_line recognises the options by its
    // own comparisons. A host-side option added there but not here would be accepted twice, the
    // last one winning.
    static const char *const OPTIONS[] = {"--cable",       "--trace",        "--log",        "--json",
                                          "--quiet",       "--version",      "--help",       "--list-cables",
                                          "--list-layouts", "--list-parts"};
    // The short form counts as the long one, so "-h --help" is refused as given twice.
    if (std::strcmp(arg, "-h") == 0) return "--help";
    for (const char *name : OPTIONS) {
        size_t n = std::strlen(name);
        // The name must be followed by the end or by '=', so "--log=a" gives --log while "--logs"
        // gives nothing. Reading arg[n] stays inside the argument, because n equal characters mean
        // it is at least n long.
        if (std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=')) return name;
    }
    // A command's own options, such as --raw, end here too, so repeats of those are not caught by
    // this check.
    return nullptr;
}

} // namespace

// Expects out with its default values, as fields not named in argv are left alone. On false, out
// may already hold the options read before the error, so the caller should use only the message;
// on true, error is untouched. argv[0], the program's name, is skipped.
bool parse_command_line(int argc, char **argv, CommandLine *out, std::string *error) {
    std::set<std::string> seen;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // Given twice, the last would silently win: two --cable could drive
        // another port than meant.
        const char *option = option_of(arg);
        // insert gives false in second when the name is already in the set. Both spellings share
        // one name, so "--cable a --cable=b" is refused, and so is a repeat after the command, as
        // in "info --quiet --quiet".
        if (option && !seen.insert(option).second) {
            *error = std::string("flashbox: la opcion ") + option + " se ha dado dos veces";
            return false;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            // Help does not end the walk: the arguments after it are still checked, and "--help
            // --nothing" fails as an unknown option.
            out->help = true;
        } else if (std::strcmp(arg, "--list-cables") == 0) {
            out->list_cables = true;
        } else if (std::strcmp(arg, "--quiet") == 0) {
            out->quiet = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            out->json = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            out->version = true;
        } else if (std::strcmp(arg, "--list-layouts") == 0) {
            out->list_layouts = true;
        } else if (std::strcmp(arg, "--list-parts") == 0) {
            out->list_parts = true;
        } else if (std::strcmp(arg, "--cable") == 0) {
            // Only a missing argument is caught here. An empty one, as in --cable "" or
            // "--cable=", gets through and is refused after the loop.
            if (i + 1 >= argc) {
                *error = "flashbox: --cable necesita un valor";
                return false;
            }
            // The next argument is taken whatever it looks like, and stepping i past it keeps it
            // from being read as an option or as the command.
            out->cable = argv[++i];
            // Kept apart from the text because "--cable parport" leaves the same string as the
            // default; only this flag tells a cable that was asked for from one that was not.
            out->cable_given = true;
        } else if (std::strncmp(arg, "--cable=", 8) == 0) {
            out->cable = arg + 8;
            out->cable_given = true;
        } else if (std::strcmp(arg, "--trace") == 0) {
            // An empty name is refused at once: in CommandLine an empty trace means no trace, so
            // letting it through would drop the option without a word.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                *error = "flashbox: --trace necesita un fichero";
                return false;
            }
            out->trace = argv[++i];
        } else if (std::strncmp(arg, "--trace=", 8) == 0) {
            if (arg[8] == '\0') {
                *error = "flashbox: --trace necesita un fichero";
                return false;
            }
            out->trace = arg + 8;
        } else if (std::strcmp(arg, "--log") == 0 || std::strncmp(arg, "--log=", 6) == 0) {
            // In this branch arg[5] is either '=' or the end of the string. "--log=j.txt" takes
            // its value from character 6; "--log j.txt" takes the next argument and steps over it;
            // "--log" as the last argument yields an empty value, which the next test refuses.
            const char *value = arg[5] == '=' ? arg + 6 : i + 1 < argc ? argv[++i] : "";
            if (value[0] == '\0' || std::strcmp(value, "-") == 0) {
                *error = "flashbox: --log necesita un fichero (- no sirve: la salida es de los resultados)";
                return false;
            }
            out->log = value;
        } else if (!out->command.empty()) {
            // This test has to come before the one for a leading dash. In "read - --raw" both "-"
            // and "--raw" belong to the command, and the dash test would refuse them as unknown
            // options.
            out->command_args.push_back(arg); // the command's own, checked with it
        } else if (arg[0] == '-') {
            *error = std::string("flashbox: opcion desconocida: ") + arg;
            return false;
        } else {
            // The word is not compared with the known commands here, so a misspelt one still
            // passes this parser.
            out->command = arg;
        }
    }
    // Checked after the loop because the command may follow the option, as in "--log j.txt info".
    // Requests for help, the version, the layouts or the parts are let through without a command.
    if (!out->log.empty() && out->command.empty() && !out->help && !out->version && !out->list_layouts &&
        !out->list_parts) {
        *error = "flashbox: --log solo sirve con una ORDEN; el menu no lleva registro";
        return false;
    }
    // Here only --help and --version lift the need for a command; "--json --list-parts" is
    // refused.
    if (out->json && out->command.empty() && !out->help && !out->version) {
        *error = "flashbox: --json solo sirve con una ORDEN; el menu no da resultados en JSON";
        return false;
    }
    // The field starts as "parport", so it can be empty only when an empty value was given.
    if (out->cable.empty()) {
        *error = "flashbox: --cable necesita un valor";
        return false;
    }
    // OpenOCD moves the lines itself: there are no edges here to record.
    if (!out->trace.empty() && (out->cable == "openocd" || out->cable.compare(0, 8, "openocd:") == 0)) {
        *error = "flashbox: --trace no sirve con --cable openocd: las lineas las mueve OpenOCD";
        return false;
    }
    // Nor with the ftdi cable: its MPSSE engine clocks the lines.
    const std::string &c = out->cable;
    // The character after "ftdi" must be the end, ':' or ',', so "ftdi,layout=x" is caught while a
    // longer word that merely starts with ftdi is not. The size test comes first, so c[4] is read
    // as a separator only when the name goes on.
    if (!out->trace.empty() && c.compare(0, 4, "ftdi") == 0 && (c.size() == 4 || c[4] == ':' || c[4] == ',')) {
        *error = "flashbox: --trace no sirve con --cable ftdi: las lineas las mueve el adaptador";
        return false;
    }
    // True vouches for the host-side options only; command and command_args are still unchecked.
    return true;
}
