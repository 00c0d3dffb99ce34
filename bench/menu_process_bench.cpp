// Whole processes, timed as the user waits for them (wall time): menu key 4
// reading the flash over remote: from receiver-sim on loopback, its file
// checked against the same read on sim:, and menu key 3 programming the
// whole 1 MiB on sim:, side by side with the binaries built before the
// cable gained queued samples (FLASHBOX_BEFORE_DIR, default /tmp/before).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "bench/menu_process.h"

namespace {

const std::string WORK = "/tmp/flashbox-process-bench-" + std::to_string(getpid());

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

// A flash file whose every word differs from its neighbours.
void write_flash_file(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    for (uint32_t w = 0; w < 0x80000; ++w) {
        uint32_t v = (w * 0x9E3779B1u) >> 13;
        std::fputc(static_cast<int>(v >> 8) & 0xFF, f);
        std::fputc(static_cast<int>(v) & 0xFF, f);
    }
    std::fclose(f);
}

// Menu key 4 from BFC00000 for length bytes into image; the seconds from the
// confirmation to "Fin de lectura", or -1 when the dialogue went wrong.
double menu_read(const std::string &binary, const std::string &cable, uint32_t length, const std::string &image) {
    MenuProcess p;
    std::remove(image.c_str());
    if (!p.start(binary, {"--cable", cable})) return -1;
    if (!p.wait_for("7 -> Verificacion rapida de la flash con un fichero")) return -1;
    p.type("4");
    if (!p.wait_for("Direccion de flash [hex]: ")) return -1;
    p.type("BFC00000\r");
    if (!p.wait_for("Longitud de Data word [hex]: ")) return -1;
    p.type(hex(length) + "\r");
    if (!p.wait_for("Nombre del fichero: ")) return -1;
    p.type(image + "\r");
    if (!p.wait_for("Todo ok ? [s/n]: ")) return -1;
    double start = wall_seconds();
    p.type("s");
    if (!p.wait_for("Fin de lectura", 3600 * 1000)) return -1;
    double seconds = wall_seconds() - start;
    p.wait_for("7 -> Verificacion rapida de la flash con un fichero");
    p.type("0");
    p.wait_for("finalizar");
    p.type("x");
    return p.finish() == 0 ? seconds : -1;
}

void BM_MenuReadOverRemote(benchmark::State &state, const std::string &binary) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    std::string flash = WORK + "-flash.bin", served = WORK + "-served.bin", local = WORK + "-local.bin";
    std::string over_remote = WORK + "-remote.img", over_sim = WORK + "-sim.img";
    write_flash_file(flash);
    for (auto _ : state) {
        std::remove(served.c_str());
        std::rename(flash.c_str(), served.c_str());
        write_flash_file(flash);
        ReceiverSimProcess server;
        if (!server.start(RECEIVER_SIM_BINARY, served)) {
            state.SkipWithError("receiver-sim did not start");
            break;
        }
        double seconds = menu_read(binary, "remote:127.0.0.1:" + std::to_string(server.port), length, over_remote);
        server.stop();
        if (seconds < 0) {
            state.SkipWithError("the read over remote: did not finish");
            break;
        }
        state.SetIterationTime(seconds);
        std::remove(local.c_str());
        std::rename(flash.c_str(), local.c_str());
        write_flash_file(flash);
        if (menu_read(binary, "sim:" + local, length, over_sim) < 0 || file_bytes(over_sim).size() != 12 + length ||
            file_bytes(over_remote) != file_bytes(over_sim)) {
            state.SkipWithError("the file read over remote: differs from the one read on sim:");
            break;
        }
    }
    state.counters["s_per_64KiB"] = benchmark::Counter(
        static_cast<double>(length) / 0x10000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    for (const std::string &f : {flash, served, local, over_remote, over_sim}) std::remove(f.c_str());
}

void BM_MenuReadOverRemoteNow(benchmark::State &state) { BM_MenuReadOverRemote(state, FLASHBOX_BINARY); }
BENCHMARK(BM_MenuReadOverRemoteNow)
    ->Arg(0x10000)
    ->Arg(0x100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The binary from before reads 4 KiB (its 64 KiB take about twenty minutes).
void BM_MenuReadOverRemoteBefore(benchmark::State &state) {
    if (before_dir().empty()) {
        state.SkipWithError("no before-binaries");
        return;
    }
    BM_MenuReadOverRemote(state, before_dir() + "/flashbox");
}
BENCHMARK(BM_MenuReadOverRemoteBefore)->Arg(0x1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Menu key 3 with a 1 MiB image on a fresh sim: flash; the seconds from the
// confirmation to "Terminado".
double menu_program(const std::string &binary, const std::string &image, const std::string &flash) {
    std::remove(flash.c_str());
    MenuProcess p;
    if (!p.start(binary, {"--cable", "sim:" + flash})) return -1;
    if (!p.wait_for("7 -> Verificacion rapida de la flash con un fichero")) return -1;
    p.type("3");
    if (!p.wait_for("Nombre del fichero: ")) return -1;
    p.type(image + "\r");
    if (!p.wait_for("Todo ok ? [s/n]: ")) return -1;
    double start = wall_seconds();
    p.type("s");
    if (!p.wait_for("Terminado", 3600 * 1000)) return -1;
    double seconds = wall_seconds() - start;
    p.wait_for("7 -> Verificacion rapida de la flash con un fichero");
    p.type("0");
    p.wait_for("finalizar");
    p.type("x");
    return p.finish() == 0 ? seconds : -1;
}

// Before and after in turns, so that a machine that gets busier slows both.
void BM_MenuProgram1MiBOnSimBeforeAndAfter(benchmark::State &state) {
    if (before_dir().empty()) {
        state.SkipWithError("no before-binaries");
        return;
    }
    std::string image = WORK + "-image.bin", flash = WORK + "-program.bin";
    {
        std::FILE *f = std::fopen(image.c_str(), "wb");
        const unsigned char header[12] = {'Q', 'U', 'E', 'N', 0xBF, 0xC0, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};
        std::fwrite(header, 1, sizeof header, f);
        for (uint32_t w = 0; w < 0x80000; ++w) {
            uint32_t v = (w * 0x9E3779B1u) >> 11;
            std::fputc(static_cast<int>(v >> 8) & 0xFF, f);
            std::fputc(static_cast<int>(v) & 0xFF, f);
        }
        std::fclose(f);
    }
    double before = 0, after = 0, least_before = 1e9, least_after = 1e9;
    int turn = 0;
    for (auto _ : state) {
        double b = 0, a = 0;
        if (turn++ % 2 == 0) {
            b = menu_program(before_dir() + "/flashbox", image, flash);
            a = menu_program(FLASHBOX_BINARY, image, flash);
        } else {
            a = menu_program(FLASHBOX_BINARY, image, flash);
            b = menu_program(before_dir() + "/flashbox", image, flash);
        }
        if (a < 0 || b < 0) {
            state.SkipWithError("a programming run did not finish");
            break;
        }
        before += b;
        after += a;
        least_before = std::min(least_before, b);
        least_after = std::min(least_after, a);
        state.SetIterationTime(a);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["before_s"] = before / n;
    state.counters["after_s"] = after / n;
    // The least times are the runs least disturbed by other work.
    state.counters["least_before_s"] = least_before;
    state.counters["least_after_s"] = least_after;
    state.counters["least_after_per_before"] = least_after / least_before;
    std::remove(image.c_str());
    std::remove(flash.c_str());
}
BENCHMARK(BM_MenuProgram1MiBOnSimBeforeAndAfter)->Iterations(6)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
