// receiver-sim: the simulated receiver as a remote_bitbang server, so that
// OpenOCD and other JTAG tools (and flashbox's remote: cable) can drive it.
// One client at a time; a client that goes away or misbehaves ends only its
// own connection. The flash file is written back whenever the server ends.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "host/errno_text.h"
#include "host/program_end.h"
#include "host/tcp_port.h"
#include "host/standard_streams.h"
#include "server/bitbang_server.h"
#include "server/served_receiver.h"
#include "sim/program_name.h"

namespace {

const char USAGE[] = "Uso: receiver-sim --port N [--bind DIRECCION] FICHERO[,OPCION...]\n";

const char HELP[] =
    "Uso: receiver-sim --port N [--bind DIRECCION] FICHERO[,OPCION...]\n"
    "\n"
    "Sirve el receptor simulado por TCP con el protocolo remote_bitbang de\n"
    "OpenOCD: OpenOCD o flashbox --cable remote:EQUIPO:N lo manejan.\n"
    "\n"
    "  --port N            puerto TCP; 0 elige uno libre y lo escribe en la\n"
    "                      salida estandar como \"port N\"\n"
    "  --bind DIRECCION    direccion de escucha (por defecto 127.0.0.1)\n"
    "  FICHERO             la flash del receptor (1 MiB, o el tamano de la\n"
    "                      parte que diga part=NOMBRE); las OPCIONes son las\n"
    "                      del cable sim: de flashbox\n"
    "\n"
    "Un cliente cada vez. La flash se guarda en FICHERO al terminar.\n";

volatile std::sig_atomic_t stop_signal = 0;

void on_signal(int sig) { stop_signal = sig; }

// Every signal whose default would kill the server ends it through its
// normal end, so that the flash file is written back. One that was ignored
// when the server started (nohup) stays ignored. A client gone in the
// middle of an answer is an error of that send, not the server's death.
constexpr int ENDING_SIGNALS[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPROF};

void catch_signals() {
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: accept and recv return with EINTR
    for (int sig : ENDING_SIGNALS) {
        struct sigaction old{};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
}

// Blocks the ending signals the server catches; *before gets the mask as it
// was, for the waits.
void block_ending_signals(sigset_t *before) {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : ENDING_SIGNALS) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, before);
}

int usage_error(const std::string &message) {
    std::fprintf(stderr, "receiver-sim: %s\n%s", message.c_str(), USAGE);
    return EXIT_STATUS_USAGE;
}

std::string peer_text(const sockaddr_storage &peer, socklen_t len) {
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&peer), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(host) + ":" + serv;
}

} // namespace

int main(int argc, char **argv) {
    open_missing_standard_streams();
    // The simulator's own messages, those at a signal's end included.
    sim_program_name = "receiver-sim";
    const char *bind_address = "127.0.0.1";
    const char *flash = nullptr;
    unsigned port_number = 0;
    bool have_port = false, have_bind = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(HELP, stdout);
            return EXIT_STATUS_OK;
        } else if (std::strcmp(arg, "--port") == 0 || std::strcmp(arg, "--bind") == 0) {
            // Given twice, the last would silently win: another port or
            // address than the one a script waits on.
            if (arg[2] == 'b' ? have_bind : have_port)
                return usage_error(std::string("la opcion ") + arg + " se ha dado dos veces");
            if (i + 1 >= argc) return usage_error(std::string(arg) + " necesita un valor");
            const char *value = argv[++i];
            if (arg[2] == 'b') {
                have_bind = true;
                bind_address = value;
            } else {
                if (!parse_tcp_port(value, &port_number)) return usage_error(std::string("puerto no valido: ") + value);
                have_port = true;
            }
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usage_error(std::string("opcion desconocida: ") + arg);
        } else if (flash) {
            return usage_error(std::string("sobra un argumento: ") + arg);
        } else {
            flash = arg;
        }
    }
    if (!have_port) return usage_error("falta --port N");
    if (!flash || *flash == '\0') return usage_error("falta el fichero de la flash");

    catch_signals();
    std::string error;
    PortBackend receiver{};
    int status = open_served_receiver(flash, &receiver, &error);
    if (status != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        if (status == EXIT_STATUS_USAGE) std::fputs(USAGE, stderr);
        end_program(status);
    }
    unsigned bound = 0;
    bool loopback = true;
    int listener = listen_tcp(bind_address, port_number, &bound, &loopback, &error);
    if (listener < 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        end_program(EXIT_STATUS_FAILURE);
    }
    if (!loopback)
        std::fprintf(stderr,
                     "receiver-sim: aviso: escucha en %s; quien se conecte maneja las patillas del receptor\n",
                     bind_address);
    if (port_number == 0) {
        std::printf("port %u\n", bound);
        std::fflush(stdout);
    }

    // The ending signals are blocked but while the server waits (ppoll
    // takes them then): one that came between a look at stop_signal and a
    // wait would otherwise be lost, and the server would sit in accept or
    // poll for good with the flash file not written back.
    sigset_t wait_mask;
    block_ending_signals(&wait_mask);
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int err = 0;
        int client = accept_client(listener, &stop_signal, &wait_mask, &peer, &len, &err);
        if (client == -1) break;
        if (client < 0) {
            std::fprintf(stderr, "receiver-sim: accept: %s\n", errno_text_es(err));
            break;
        }
        std::string name = peer_text(peer, len);
        std::fprintf(stderr, "receiver-sim: cliente conectado desde %s\n", name.c_str());
        ClientResult r = serve_client(client, receiver, &stop_signal, listener, name.c_str(), &wait_mask);
        close(client);
        if (r.end != ClientEnd::Stopped) std::fprintf(stderr, "%s\n", client_end_text(r).c_str());
    }
    close(listener);
    // Ended by a signal: 128 + its number, after the flash file is written back.
    end_program(stop_signal ? 128 + stop_signal : EXIT_STATUS_FAILURE);
}
