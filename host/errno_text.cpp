#include "host/errno_text.h"

#include <cerrno>
#include <cstring>

const char *errno_text_es(int err) {
    switch (err) {
    case ENOENT: return "no existe";
    case EACCES: return "permiso denegado";
    case EPERM: return "operacion no permitida";
    case EISDIR: return "es un directorio";
    case ENOTDIR: return "una parte de la ruta no es un directorio";
    case EROFS: return "sistema de ficheros de solo lectura";
    case ENOSPC: return "no queda espacio en el disco";
    case EEXIST: return "ya existe";
    case ECONNREFUSED: return "conexion rechazada";
    case ETIMEDOUT: return "tiempo de espera agotado";
    case EHOSTUNREACH: return "no se llega al equipo";
    case ENETUNREACH: return "no se llega a la red";
    case ECONNRESET: return "conexion cortada por el otro extremo";
    case EPIPE: return "conexion cerrada por el otro extremo";
    case EADDRINUSE: return "direccion en uso";
    case EADDRNOTAVAIL: return "direccion no disponible en este equipo";
    case ELOOP: return "demasiados enlaces simbolicos";
    case ENAMETOOLONG: return "nombre de fichero demasiado largo";
    case EDQUOT: return "no queda espacio en el disco";
    case EFBIG: return "fichero demasiado grande";
    case EIO: return "error de entrada/salida";
    case EBUSY: return "dispositivo o recurso ocupado";
    case ENXIO: return "no existe el dispositivo";
    default: break;
    }
    // The C library's own words (English), from its fixed table: the trace's
    // end may say this from a signal handler, where strerror is not safe.
    const char *text = strerrordesc_np(err);
    return text != nullptr ? text : "error desconocido";
}
