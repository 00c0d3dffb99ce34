#include "cable/cable_failure.h"

#include <cstdio>
#include <cstring>

#include "host/errno_text.h"

std::string ppdev_failure_text(const std::string &device, PpdevFailure why, const std::string &detail) {
    std::string head = "flashbox: " + device + ": ";
    switch (why) {
    case PpdevFailure::MISSING:
        return head + "el dispositivo no existe (hacen falta los modulos parport_pc y ppdev)";
    case PpdevFailure::PERMISSION:
        // The group goes in twice, once in the explanation and once in the suggested command, so
        // the caller must supply it.
        return head + "permiso denegado; el usuario debe pertenecer al grupo " + detail +
               " (usermod -aG " + detail + " USUARIO y volver a entrar)";
    case PpdevFailure::NOT_PARPORT:
        return head + "no es un puerto paralelo (ppdev)";
    case PpdevFailure::NO_PORT:
        return head + "no hay ningun puerto paralelo detras de este dispositivo";
    case PpdevFailure::SHARED:
        // An empty detail means the drivers are unknown, and the text falls back to the usual one.
        return head + "otro controlador (" + (detail.empty() ? std::string("normalmente lp") : detail) +
               ") comparte el puerto; descarga ese controlador (p. ej. modprobe -r lp)";
    case PpdevFailure::BUSY:
        return head + "el puerto esta ocupado por otro programa";
    case PpdevFailure::OTHER:
        return head + "no se puede usar el puerto (" + detail + ")";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return head + "no se puede usar el puerto";
}

std::string direct_failure_text(unsigned base, DirectFailure why, const std::string &detail) {
    char head[40];
    // With eight hex digits the head takes 29 characters and its terminator, so 40 bytes hold any
    // 32-bit base.
    std::snprintf(head, sizeof head, "flashbox: puerto 0x%X: ", base);
    switch (why) {
    case DirectFailure::PERMISSION:
        return head + std::string("permiso denegado; el acceso directo necesita root o CAP_SYS_RAWIO");
    case DirectFailure::UNAVAILABLE:
        return head + std::string("el acceso directo no esta disponible en este sistema "
                                  "(maquina virtual o entorno aislado)");
    case DirectFailure::NOT_X86:
        return head + std::string("el acceso directo solo existe en Linux sobre x86");
    case DirectFailure::OTHER:
        return head + std::string("ioperm ha fallado (") + detail + ")";
    }
    return head + std::string("acceso directo imposible");
}

std::string errno_name(int err) {
    const char *name = errno_symbol(err);
    if (name) return name;
    return "error " + std::to_string(err);
}
