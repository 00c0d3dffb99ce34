// The ftdi cable on libftdi1. The queue holds whole runs of scans as MPSSE
// commands; it goes out in one USB write when the layers above flush (before
// a decision on captured data, a wait or a key), when it grows large, or
// when the answers it asks for would fill the adapter's 4 KiB of buffer
// towards the host. Only then does a USB round trip happen.
#include "adapters/cable_ftdi.h"

#include <dlfcn.h>
#include <libftdi1/ftdi.h>
#include <libusb-1.0/libusb.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "cable/cable.h"
#include "cable/cable_lost.h"
#include "cable/instruction_cache.h"
#include "adapters/ftdi_layouts.h"
#include "adapters/ftdi_options.h"
#include "adapters/mpsse_queue.h"
#include "cable/scan_cable.h"
#include "cable/tck_period.h"
#include "host/program_end.h"

namespace {

constexpr int L64108_IR_LENGTH = 3;
// What the adapter can hold for the host before its MPSSE stops.
constexpr size_t MAX_ANSWER_BYTES = 3968;
constexpr size_t MAX_QUEUED_BYTES = 1 << 18;
constexpr unsigned USB_CHUNK = 1 << 16;
// An answer that does not come within this is a lost adapter.
constexpr int ANSWER_TIMEOUT_MS = 5000;
// MPSSE set-up: divide-by-5 off (60 MHz base), adaptive clocking off,
// three-phase clocking off, loopback off; the divisor; a bad command (0xAA)
// that the engine must answer with FA AA, to find it in step.
constexpr uint8_t MPSSE_DIV5_OFF = 0x8A, MPSSE_ADAPTIVE_OFF = 0x97, MPSSE_3PHASE_OFF = 0x8D, MPSSE_LOOPBACK_OFF = 0x85;
constexpr uint8_t MPSSE_DIVISOR = 0x86, MPSSE_SEND_NOW = 0x87, NOT_A_COMMAND = 0xAA;

struct FtdiCable {
    ftdi_context *ftdi = nullptr;
    std::string name; // "FTDI 0403:6010 (FBSIM0001)", for the messages
    FtdiOptions options;
    uint16_t value = 0, direction = 0;
    MpsseQueue queue;
    std::vector<uint8_t> answer;
    InstructionCache ir; // the instruction stays until the next IR scan or reset
};

FtdiCable cable;

std::string hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04x", v);
    return b;
}

uint64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

[[noreturn]] void lost(const char *why) {
    cable.queue.clear();
    end_for_lost_cable("flashbox: se ha perdido el adaptador " + cable.name + ": " + why);
}

bool write_all(const std::vector<uint8_t> &bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        int n = ftdi_write_data(cable.ftdi, bytes.data() + at, static_cast<int>(bytes.size() - at));
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

bool read_all(uint8_t *to, size_t length) {
    size_t got = 0;
    uint64_t start = now_ms();
    while (got < length) {
        int n = ftdi_read_data(cable.ftdi, to + got, static_cast<int>(length - got));
        if (n < 0) return false;
        got += static_cast<size_t>(n);
        if (n == 0 && now_ms() - start > ANSWER_TIMEOUT_MS) return false;
    }
    return true;
}

// The queue out, and its answers in when it asked for any.
void round_trip() {
    if (cable.queue.bytes().empty()) return;
    const size_t answers = cable.queue.answer_bytes();
    if (answers) cable.queue.raw(MPSSE_SEND_NOW);
    if (!write_all(cable.queue.bytes())) lost("desconectado");
    if (answers) {
        cable.answer.resize(answers);
        if (!read_all(cable.answer.data(), answers)) lost("no contesta");
        cable.queue.deliver(cable.answer.data());
    } else {
        cable.queue.clear();
    }
}

void queued() {
    if (cable.queue.answer_bytes() > MAX_ANSWER_BYTES || cable.queue.bytes().size() > MAX_QUEUED_BYTES) round_trip();
}

void face_tap_reset(void *) {
    cable.queue.tap_reset();
    cable.ir.forget();
    queued();
}

void face_trst(void *, int level) {
    const FtdiResetLine &trst = cable.options.layout->trst;
    if (!trst.wired()) {
        // No TRST on this board: a reset by TMS in its place.
        if (level == 0) face_tap_reset(nullptr);
        return;
    }
    ftdi_set_reset_line(trst, level, &cable.value, &cable.direction);
    cable.queue.gpio(cable.value, cable.direction);
    cable.queue.set_at_reset(true);
    cable.ir.forget();
    queued();
}

void face_ir(void *, uint8_t code) {
    if (!cable.ir.load(code)) return;
    cable.queue.ir_scan(code, L64108_IR_LENGTH);
    queued();
}

void face_dr(void *, const uint8_t *tdi, int bit_count, uint8_t *tdo, const uint16_t *positions, int position_count) {
    cable.queue.dr_scan(tdi, bit_count, tdo, positions, position_count);
    queued();
}

void face_idle(void *, int cycles) {
    cable.queue.idle(cycles);
    queued();
}

void face_flush(void *) { round_trip(); }

void close_ftdi(void *) {
    if (!cable.ftdi) return;
    // What is still queued goes out (a last reset of the flash's state);
    // nothing is waited for.
    if (cable.queue.answer_bytes() == 0 && !cable.queue.bytes().empty()) write_all(cable.queue.bytes());
    cable.queue.clear();
    ftdi_usb_close(cable.ftdi);
    ftdi_free(cable.ftdi);
    cable.ftdi = nullptr;
    remove_scan_cable();
}

struct Candidate {
    libusb_device *device;
    std::string serial;
};

std::string id_text(const FtdiOptions &o) { return hex4(o.vid) + ":" + hex4(o.pid); }

// The rule that cmake --install ships covers the identity of every board
// layout; another identity needs a rule line of its own.
std::string udev_hint(const FtdiOptions &o) {
    for (int i = 0; i < FTDI_LAYOUT_COUNT; ++i)
        if (FTDI_LAYOUTS[i].vid == o.vid && FTDI_LAYOUTS[i].pid == o.pid)
            return std::string("la regla de udev 70-flashbox.rules da el adaptador al usuario de la sesion: el "
                               "paquete .deb la pone en /usr/lib/udev/rules.d/, cmake --install en ") +
                   FLASHBOX_UDEV_RULES_DIR +
                   "/ (copiala de ahi a /etc/udev/rules.d/); luego sudo udevadm control --reload && sudo udevadm "
                   "trigger y vuelve a conectar el adaptador (vease el README)";
    return "da permiso con una regla de udev en /etc/udev/rules.d/: SUBSYSTEM==\"usb\", ATTR{idVendor}==\"" +
           hex4(o.vid) + "\", ATTR{idProduct}==\"" + hex4(o.pid) +
           "\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\" (vease el README)";
}

// Finds the one adapter the options name; 0, or the exit status with *error.
int choose_device(ftdi_context *f, const FtdiOptions &o, libusb_device ***list, libusb_device **chosen,
                  std::string *error) {
    ssize_t n = libusb_get_device_list(f->usb_ctx, list);
    if (n < 0) {
        *error = "flashbox: no se puede ver el bus USB: " + std::string(libusb_error_name(static_cast<int>(n)));
        return EXIT_STATUS_FAILURE;
    }
    std::vector<Candidate> found;
    std::string all_serials;
    bool denied = false;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device *dev = (*list)[i];
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(dev, &d) != 0 || d.idVendor != o.vid || d.idProduct != o.pid) continue;
        libusb_device_handle *h = nullptr;
        int r = libusb_open(dev, &h);
        if (r == LIBUSB_ERROR_ACCESS) {
            denied = true;
            continue;
        }
        if (r != 0) continue;
        unsigned char serial[128] = {0};
        if (d.iSerialNumber == 0 || libusb_get_string_descriptor_ascii(h, d.iSerialNumber, serial, sizeof serial) < 0)
            serial[0] = 0;
        libusb_close(h);
        std::string s(reinterpret_cast<char *>(serial));
        all_serials += (all_serials.empty() ? "" : ", ") + (s.empty() ? std::string("sin numero") : s);
        if (!o.serial.empty() && s != o.serial) continue;
        found.push_back(Candidate{dev, s});
    }
    if (found.size() == 1) {
        *chosen = found[0].device;
        return 0;
    }
    if (found.size() > 1) {
        *error = "flashbox: hay " + std::to_string(found.size()) + " adaptadores FTDI " + id_text(o) + " (" +
                 all_serials + "); elige uno con --cable ftdi,serial=NUMERO";
    } else if (denied) {
        *error = "flashbox: permiso denegado al abrir el adaptador FTDI " + id_text(o) + "; " + udev_hint(o);
    } else if (!o.serial.empty() && !all_serials.empty()) {
        *error = "flashbox: ningun adaptador FTDI " + id_text(o) + " tiene el numero de serie " + o.serial +
                 " (hay: " + all_serials + ")";
    } else {
        *error = "flashbox: no hay ningun adaptador FTDI " + id_text(o) + " conectado" +
                 (o.serial.empty() ? "" : " con el numero de serie " + o.serial);
    }
    return EXIT_STATUS_FAILURE;
}

// The adapter in MPSSE mode at the clock asked for, its pins as the board
// wants them; false with the cause when it does not answer as an MPSSE.
bool start_mpsse(std::string *why) {
    ftdi_context *f = cable.ftdi;
    if (ftdi_usb_reset(f) < 0 || ftdi_set_latency_timer(f, 1) < 0 || ftdi_set_bitmode(f, 0, BITMODE_RESET) < 0 ||
        ftdi_set_bitmode(f, 0, BITMODE_MPSSE) < 0 || ftdi_tcioflush(f) < 0) {
        *why = ftdi_get_error_string(f);
        return false;
    }
    ftdi_write_data_set_chunksize(f, USB_CHUNK);
    ftdi_read_data_set_chunksize(f, USB_CHUNK);
    const uint16_t divisor = mpsse_divisor_for(cable.options.tck_hz);
    const FtdiLayout &l = *cable.options.layout;
    cable.value = l.init_value;
    cable.direction = l.init_direction;
    // TRST released (the board's init leaves it so; push-pull from here on).
    if (l.trst.wired()) ftdi_set_reset_line(l.trst, 1, &cable.value, &cable.direction);
    MpsseQueue &q = cable.queue;
    q.clear();
    for (uint8_t b : {NOT_A_COMMAND, MPSSE_SEND_NOW}) q.raw(b);
    std::vector<uint8_t> sync = q.bytes();
    q.clear();
    uint8_t echo[2] = {0, 0};
    if (!write_all(sync) || !read_all(echo, 2) || echo[0] != 0xFA || echo[1] != NOT_A_COMMAND) {
        *why = "no contesta como MPSSE";
        return false;
    }
    for (uint8_t b : {MPSSE_DIV5_OFF, MPSSE_ADAPTIVE_OFF, MPSSE_3PHASE_OFF, MPSSE_LOOPBACK_OFF}) q.raw(b);
    q.raw(MPSSE_DIVISOR);
    q.raw(static_cast<uint8_t>(divisor & 0xFF));
    q.raw(static_cast<uint8_t>(divisor >> 8));
    q.gpio(cable.value, cable.direction);
    q.set_at_reset(true);
    std::vector<uint8_t> setup = q.bytes();
    q.clear();
    if (!write_all(setup)) {
        *why = "desconectado";
        return false;
    }
    // Waits are counted in cycles of the clock actually set; the period is
    // rounded down, so that a count of cycles never falls short of a wait.
    scan_level_tck_period_ns = 1000000000u / mpsse_clock_hz(divisor);
    return true;
}

} // namespace

int open_ftdi_cable(const std::string &text, std::string *error) {
    FtdiOptions o;
    if (!parse_ftdi_options(text, &o, error)) return EXIT_STATUS_USAGE;
    ftdi_context *f = ftdi_new();
    if (!f) {
        *error = "flashbox: libftdi no arranca";
        return EXIT_STATUS_FAILURE;
    }
    if (ftdi_set_interface(f, o.channel == 0 ? INTERFACE_A : INTERFACE_B) < 0) {
        *error = "flashbox: libftdi no acepta el canal";
        ftdi_free(f);
        return EXIT_STATUS_FAILURE;
    }
    libusb_device **list = nullptr;
    libusb_device *dev = nullptr;
    int status = choose_device(f, o, &list, &dev, error);
    if (status == 0) {
        int r = ftdi_usb_open_dev(f, dev);
        if (r < 0) {
            *error = "flashbox: no se puede abrir el adaptador FTDI " + id_text(o) + ": " + ftdi_get_error_string(f);
            if (r == -8) *error += "; " + udev_hint(o);
            status = EXIT_STATUS_FAILURE;
        }
    }
    std::string serial;
    if (status == 0) {
        libusb_device_descriptor d{};
        unsigned char s[128] = {0};
        if (libusb_get_device_descriptor(dev, &d) == 0 && d.iSerialNumber)
            libusb_get_string_descriptor_ascii(f->usb_dev, d.iSerialNumber, s, sizeof s);
        serial = reinterpret_cast<char *>(s);
    }
    if (list) libusb_free_device_list(list, 1);
    if (status != 0) {
        ftdi_free(f);
        return status;
    }
    cable = FtdiCable{};
    cable.ftdi = f;
    cable.options = o;
    cable.name = "FTDI " + id_text(o) + (serial.empty() ? "" : " (" + serial + ")");
    // The emulated FT2232H preloaded in place of libusb announces itself:
    // its flash then runs on emulated time, as sim:'s does.
    cable_times_simulated = dlsym(RTLD_DEFAULT, "flashbox_emulated_ft2232h") != nullptr;
    std::string why;
    if (!start_mpsse(&why)) {
        *error = "flashbox: el adaptador " + cable.name + " no arranca en modo MPSSE: " + why;
        ftdi_usb_close(f);
        ftdi_free(f);
        cable.ftdi = nullptr;
        return EXIT_STATUS_FAILURE;
    }
    ScanCable face{face_tap_reset, face_trst, face_ir, face_dr, face_idle, face_flush, nullptr};
    face.lacks_trst = !o.layout->trst.wired();
    install_scan_cable(face);
    at_program_end(close_ftdi, nullptr);
    return 0;
}
