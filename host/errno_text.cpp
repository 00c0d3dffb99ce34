#include "host/errno_text.h"

#include <cerrno>

namespace {

// One row of the table. Rows are matched by number, so their order does not affect the result as
// long as no number appears twice; two numbers may share a text, as ENOSPC and EDQUOT do.
struct ErrnoText {
    int err;
    // Points to a string literal, which lives as long as the program, so callers may keep the
    // pointer but must not free or modify it.
    const char *text;
};

// Every cause a file, a device, a socket or a process call of this tool can
// meet, in the user's words. The C library's own texts are English, so none
// of them is ever printed: a cause missing here still reads in Spanish.
constexpr ErrnoText ERRNO_TEXTS[] = {
    {EPERM, "operacion no permitida"},
    {ENOENT, "no existe"},
    {ESRCH, "no existe el proceso"},
    {EINTR, "llamada interrumpida"},
    {EIO, "error de entrada/salida"},
    {ENXIO, "no existe el dispositivo"},
    {E2BIG, "lista de argumentos demasiado larga"},
    {ENOEXEC, "formato de ejecutable no valido"},
    {EBADF, "descriptor de fichero no valido"},
    {ECHILD, "no hay procesos hijos"},
    {EAGAIN, "recurso no disponible por ahora"},
    {ENOMEM, "no queda memoria"},
    {EACCES, "permiso denegado"},
    {EFAULT, "direccion no valida"},
    {EBUSY, "dispositivo o recurso ocupado"},
    {EEXIST, "ya existe"},
    {EXDEV, "enlace entre sistemas de ficheros distintos"},
    {ENODEV, "no existe ese dispositivo"},
    {ENOTDIR, "una parte de la ruta no es un directorio"},
    {EISDIR, "es un directorio"},
    {EINVAL, "argumento no valido"},
    {ENFILE, "demasiados ficheros abiertos en el sistema"},
    {EMFILE, "demasiados ficheros abiertos"},
    {ENOTTY, "no es un terminal ni admite esa operacion"},
    {ETXTBSY, "fichero de texto ocupado"},
    {EFBIG, "fichero demasiado grande"},
    {ENOSPC, "no queda espacio en el disco"},
    {ESPIPE, "no admite posicionamiento"},
    {EROFS, "sistema de ficheros de solo lectura"},
    {EMLINK, "demasiados enlaces"},
    {EPIPE, "conexion cerrada por el otro extremo"},
    {ERANGE, "resultado fuera de rango"},
    {EDEADLK, "se evito un bloqueo mutuo"},
    {ENAMETOOLONG, "nombre de fichero demasiado largo"},
    {ENOLCK, "no quedan bloqueos disponibles"},
    {ENOSYS, "funcion no implementada"},
    {ENOTEMPTY, "el directorio no esta vacio"},
    {ELOOP, "demasiados enlaces simbolicos"},
    {ENOSTR, "no es un flujo"},
    {ENODATA, "no hay datos"},
    {ETIME, "tiempo agotado"},
    {EOVERFLOW, "valor demasiado grande"},
    {EILSEQ, "secuencia de bytes no valida"},
    {ENOTSOCK, "no es un socket"},
    {EDESTADDRREQ, "falta la direccion de destino"},
    {EMSGSIZE, "mensaje demasiado largo"},
    {EPROTOTYPE, "protocolo del tipo equivocado"},
    {ENOPROTOOPT, "protocolo no disponible"},
    {EPROTONOSUPPORT, "protocolo no admitido"},
    {EOPNOTSUPP, "operacion no admitida"},
    {EAFNOSUPPORT, "familia de direcciones no admitida"},
    {EADDRINUSE, "direccion en uso"},
    {EADDRNOTAVAIL, "direccion no disponible en este equipo"},
    {ENETDOWN, "la red no funciona"},
    {ENETUNREACH, "no se llega a la red"},
    {ENETRESET, "la red corto la conexion"},
    {ECONNABORTED, "conexion interrumpida"},
    {ECONNRESET, "conexion cortada por el otro extremo"},
    {ENOBUFS, "no queda espacio de bufer"},
    {EISCONN, "ya esta conectado"},
    {ENOTCONN, "no esta conectado"},
    {ETIMEDOUT, "tiempo de espera agotado"},
    {ECONNREFUSED, "conexion rechazada"},
#ifdef EHOSTDOWN
    {EHOSTDOWN, "el equipo no responde"},
#endif
    {EHOSTUNREACH, "no se llega al equipo"},
    {EALREADY, "la operacion ya esta en marcha"},
    {EINPROGRESS, "operacion en marcha"},
#ifdef ESTALE
    {ESTALE, "fichero de red caducado"},
#endif
#ifdef EDQUOT
    {EDQUOT, "no queda espacio en el disco"},
#endif
    {ECANCELED, "operacion cancelada"},
    {EOWNERDEAD, "el propietario termino"},
#ifdef ENOMEDIUM
    {ENOMEDIUM, "no hay soporte en la unidad"},
#endif
#ifdef EREMOTEIO
    {EREMOTEIO, "error de entrada/salida remoto"},
#endif
};

} // namespace

const char *errno_text_es(int err) {
    // EWOULDBLOCK and ENOTSUP are EAGAIN and EOPNOTSUPP on Linux (and
    // have numbers of their own on Windows).
    if (err == EWOULDBLOCK) err = EAGAIN;
    // Where the two names have different values, this lets the single EOPNOTSUPP row serve both; a
    // second row would repeat the same number where they are equal.
    if (err == ENOTSUP) err = EOPNOTSUPP;
    // A plain scan is enough for a short table used on failures: ENOENT, for example, matches the
    // second row and returns "no existe".
    for (const ErrnoText &e : ERRNO_TEXTS)
        if (e.err == err) return e.text;
    // Reached by 0, negative numbers and causes without a row, so the caller can print the result
    // without a null check.
    return "error del sistema sin descripcion";
}
