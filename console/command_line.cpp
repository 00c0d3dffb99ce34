#include "console/command_line.h"

#include <cstring>

const char USAGE_TEXT[] = "Uso: flashbox [--cable CABLE] [--trace FICHERO.vcd] [--help] [--version]\n";

const char HELP_TEXT[] =
    "Uso: flashbox [--cable CABLE] [--trace FICHERO.vcd] [--help] [--version]\n"
    "\n"
    "Lee, borra, programa y verifica la flash de un receptor L64108 por su\n"
    "puerto JTAG, con un cable en el puerto paralelo.\n"
    "\n"
    "CABLE:\n"
    "  parport              /dev/parport0 por ppdev si existe, si no acceso\n"
    "                       directo a 0x378 (por defecto)\n"
    "  ppdev:DISPOSITIVO    un puerto por ppdev, p. ej. ppdev:/dev/parport1\n"
    "  direct:BASE          acceso directo a BASE y BASE+1 (x86, root)\n"
    "  sim:FICHERO[,OPCION...]\n"
    "                       el receptor simulado, con su flash en FICHERO\n"
    "  remote:EQUIPO:PUERTO un cable por TCP con el protocolo remote_bitbang\n"
    "                       de OpenOCD, p. ej. remote:127.0.0.1:5555\n"
    "  openocd[:EQUIPO[:PUERTO]]\n"
    "                       cualquier adaptador JTAG que maneje OpenOCD, por su\n"
    "                       servidor Tcl (por defecto 127.0.0.1:6666), con\n"
    "                       openocd/l64108.cfg cargado tras el del adaptador\n"
    "\n"
    "--trace FICHERO.vcd    guarda las lineas del cable (tck, tms, tdi, trst,\n"
    "                       tdo) en FICHERO.vcd, para GTKWave o sigrok\n"
    "\n"
    "Estado de salida: 0 fin normal, 1 error, 2 uso incorrecto,\n"
    "128+N terminado por la senal N.\n";

bool parse_command_line(int argc, char **argv, CommandLine *out, std::string *error) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            out->help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            out->version = true;
        } else if (std::strcmp(arg, "--cable") == 0) {
            if (i + 1 >= argc) {
                *error = "flashbox: --cable necesita un valor";
                return false;
            }
            out->cable = argv[++i];
        } else if (std::strncmp(arg, "--cable=", 8) == 0) {
            out->cable = arg + 8;
        } else if (std::strcmp(arg, "--trace") == 0) {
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
        } else {
            *error = std::string("flashbox: opcion desconocida: ") + arg;
            return false;
        }
    }
    if (out->cable.empty()) {
        *error = "flashbox: --cable necesita un valor";
        return false;
    }
    // OpenOCD moves the lines itself: there are no edges here to record.
    if (!out->trace.empty() && (out->cable == "openocd" || out->cable.compare(0, 8, "openocd:") == 0)) {
        *error = "flashbox: --trace no sirve con --cable openocd: las lineas las mueve OpenOCD";
        return false;
    }
    return true;
}
