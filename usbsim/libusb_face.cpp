// The libusb-1.0 calls that libftdi1 and OpenOCD's ftdi driver make, answered
// by the emulated adapters of usbsim/emulated_bench.h instead of a USB bus.
// Loaded with LD_PRELOAD, these definitions come before libusb's own.
#include <libusb-1.0/libusb.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <map>

#include "usbsim/emulated_bench.h"

// Lets a program built on libusb drive the emulated adapters with no USB bus, both through
// blocking calls and through queued transfers. Both routes end in run_bulk, which maps the
// endpoint to a channel and moves the bytes with bench_read or bench_write; control requests go
// straight to that channel's MPSSE engine. Submitting a transfer only queues it: data moves and
// callbacks run inside the event handling calls, so a caller has to keep calling those. The device
// slots, descriptors and queues are file-level state with no lock around them, so calls must come
// one at a time.
struct libusb_context {
    int unused;
};
// One slot of the static devices array, not a heap object. The index selects the adapter in
// bench().adapters; refs is only counted, and reaching zero releases nothing.
struct libusb_device {
    int index;
    int refs;
};
struct libusb_device_handle {
    libusb_device *dev;
};

// Not a libusb name: a program that finds it knows that the adapter it
// drives is this emulation, whose flash runs on emulated time (the tool
// labels its times as simulated). Real libusb never defines it.
extern "C" __attribute__((visibility("default"))) const int flashbox_emulated_ft2232h = 1;

namespace {

// libftdi tells the chip type from bcdDevice, so this value decides how the host library treats
// the adapter.
constexpr uint16_t BCD_FT2232H = 0x0700;
// Must agree with the packets bench_read builds, at most 512 bytes with two status bytes at the
// head of each: a host that strips the status bytes by packet size would otherwise cut in the
// wrong places.
constexpr uint16_t PACKET = 512;
const char MANUFACTURER[] = "FTDI";
const char PRODUCT[] = "Dual RS232-HS";

libusb_context default_context{0};
libusb_device devices[8];

// Capped at the size of the devices array, so with ten adapters configured only the first eight
// can be listed.
int device_count() {
    int n = static_cast<int>(bench().adapters.size());
    return n > 8 ? 8 : n;
}

// The index is not checked here. It holds for slots filled by libusb_get_device_list, and for slot
// 0 once device_count() is known not to be zero.
EmulatedAdapter &adapter_of(libusb_device *dev) { return *bench().adapters[static_cast<size_t>(dev->index)]; }

// Channel A: interface 0, OUT 0x02, IN 0x81; channel B: interface 1, OUT 0x04, IN 0x83.
int channel_of_endpoint(unsigned char endpoint) {
    switch (endpoint) {
    case 0x02:
    case 0x81: return 0;
    case 0x04:
    case 0x83: return 1;
    default: return -1;
    }
}

// These tables point into one another and are handed to callers by address, so they have to stay
// in static storage.
libusb_endpoint_descriptor endpoints[2][2];
libusb_interface_descriptor interface_descriptors[2];
libusb_interface interfaces[2];
libusb_config_descriptor config;

// Builds the one configuration that all adapters share. A nonzero config.bLength afterwards marks
// it as built, which is what the callers test.
void build_config() {
    for (int c = 0; c < 2; ++c) {
        for (int e = 0; e < 2; ++e) {
            libusb_endpoint_descriptor &ep = endpoints[c][e];
            std::memset(&ep, 0, sizeof ep);
            ep.bLength = LIBUSB_DT_ENDPOINT_SIZE;
            ep.bDescriptorType = LIBUSB_DT_ENDPOINT;
            // IN comes first, then OUT: channel 0 gets 0x81 and 0x02, channel 1 gets 0x83 and
            // 0x04. channel_of_endpoint has to know the same four addresses.
            ep.bEndpointAddress = static_cast<uint8_t>(e == 0 ? 0x81 + 2 * c : 0x02 + 2 * c);
            ep.bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
            ep.wMaxPacketSize = PACKET;
        }
        libusb_interface_descriptor &d = interface_descriptors[c];
        std::memset(&d, 0, sizeof d);
        d.bLength = LIBUSB_DT_INTERFACE_SIZE;
        d.bDescriptorType = LIBUSB_DT_INTERFACE;
        d.bInterfaceNumber = static_cast<uint8_t>(c);
        d.bNumEndpoints = 2;
        d.bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
        d.bInterfaceSubClass = 0xFF;
        d.bInterfaceProtocol = 0xFF;
        // A string index, the same one the device descriptor uses for the product name.
        d.iInterface = 2;
        d.endpoint = endpoints[c];
        interfaces[c].altsetting = &interface_descriptors[c];
        interfaces[c].num_altsetting = 1;
    }
    std::memset(&config, 0, sizeof config);
    config.bLength = LIBUSB_DT_CONFIG_SIZE;
    config.bDescriptorType = LIBUSB_DT_CONFIG;
    // The length of the whole descriptor set as it would travel on the bus: 9 + 2 * (9 + 2 * 7) =
    // 55 bytes.
    config.wTotalLength = LIBUSB_DT_CONFIG_SIZE + 2 * (LIBUSB_DT_INTERFACE_SIZE + 2 * LIBUSB_DT_ENDPOINT_SIZE);
    config.bNumInterfaces = 2;
    config.bConfigurationValue = 1;
    config.bmAttributes = 0x80;
    // Counted in units of 2 mA: 0x32 is 50, so 100 mA.
    config.MaxPower = 0x32;
    config.interface = interfaces;
}

// Transfers in the order they were submitted. The lists hold the caller's pointers, so a transfer
// must stay allocated until its callback has run.
std::list<libusb_transfer *> submitted;
// Transfers taken off submitted by a cancel, whose callbacks are still due at the next pass.
std::list<libusb_transfer *> cancelled;

// Moves what can be moved now and returns without waiting. The count is cleared first, so a
// refused endpoint reports zero bytes. A read that brings less than length still succeeds, while a
// write taken only in part reports a timeout together with the count that did go through.
int run_bulk(libusb_device_handle *h, unsigned char endpoint, unsigned char *data, int length, int *transferred) {
    *transferred = 0;
    int channel = channel_of_endpoint(endpoint);
    if (channel < 0) return LIBUSB_ERROR_INVALID_PARAM;
    EmulatedAdapter &a = adapter_of(h->dev);
    if (endpoint & LIBUSB_ENDPOINT_IN) {
        if (!bench_read(a, channel, data, length, transferred)) return LIBUSB_ERROR_NO_DEVICE;
        return 0;
    }
    if (!bench_write(a, channel, data, length, transferred)) return LIBUSB_ERROR_NO_DEVICE;
    // A stalled engine takes no more: the host waits in vain, as on the
    // real bus, where the adapter refuses the packets until it is read.
    return *transferred == length ? 0 : LIBUSB_ERROR_TIMEOUT;
}

// The monotonic clock keeps write timeouts unaffected when the wall clock is set. They run on host
// time, not on the emulated time of the flash.
uint64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Writes submitted and not yet taken whole, with when each last moved.
std::map<libusb_transfer *, uint64_t> out_moved_ms;

// The order matters. The callback may submit the same transfer again, which makes a new
// out_moved_ms entry, so the old one is erased beforehand. It may also free the transfer, so the
// flags are copied while it is certain to exist. After this call the caller must not touch t.
void complete(libusb_transfer *t, libusb_transfer_status status) {
    out_moved_ms.erase(t);
    t->status = status;
    int flags = t->flags;
    if (t->callback) t->callback(t);
    if (flags & LIBUSB_TRANSFER_FREE_TRANSFER) libusb_free_transfer(t);
}

// One pass over the queues: cancelled transfers first, then writes, then reads. A write that
// stalls is retried in the next pass, after the reads of this one have made room.
void run_submitted() {
    std::list<libusb_transfer *> now;
    // Working on a swapped-out list lets callbacks submit and cancel freely without disturbing the
    // loop. What they submit here, before the second swap, still runs in this pass.
    now.swap(cancelled);
    for (libusb_transfer *t : now) complete(t, LIBUSB_TRANSFER_CANCELLED);
    now.clear();
    now.swap(submitted);
    // What the host sent is executed before what it waits to read.
    now.sort([](libusb_transfer *a, libusb_transfer *b) {
        // List sort is stable, so writes keep their order among themselves, and so do reads: R1 W1
        // R2 W2 becomes W1 W2 R1 R2. Reordering the writes would scramble the command stream.
        return !(a->endpoint & LIBUSB_ENDPOINT_IN) && (b->endpoint & LIBUSB_ENDPOINT_IN);
    });
    std::list<libusb_transfer *> waiting;
    for (libusb_transfer *t : now) {
        int got = 0;
        if (t->endpoint & LIBUSB_ENDPOINT_IN) {
            // A read completes in the pass that runs it, with whatever length bench_read gave, so
            // reads need no entry in out_moved_ms and no timeout.
            int r = run_bulk(t->dev_handle, t->endpoint, t->buffer, t->length, &got);
            t->actual_length = got;
            complete(t, r == 0 ? LIBUSB_TRANSFER_COMPLETED : LIBUSB_TRANSFER_NO_DEVICE);
            continue;
        }
        // A write goes on where it stopped, as the reads make room.
        int r = run_bulk(t->dev_handle, t->endpoint, t->buffer + t->actual_length, t->length - t->actual_length, &got);
        t->actual_length += got;
        const uint64_t now_ms = monotonic_ms();
        // Progress restarts the clock, so the timeout measures standstill and not total time. With
        // a timeout of 5000 ms, a write that last moved at 4000 ms expires once the clock has
        // passed 9000 ms.
        if (got > 0) out_moved_ms[t] = now_ms;
        // The result of run_bulk only matters here when the adapter is gone; a stall shows up as
        // an incomplete length. A write of zero bytes completes at once, and a timeout of 0 waits
        // without limit.
        if (r == LIBUSB_ERROR_NO_DEVICE) complete(t, LIBUSB_TRANSFER_NO_DEVICE);
        else if (t->actual_length == t->length) complete(t, LIBUSB_TRANSFER_COMPLETED);
        else if (t->timeout && now_ms - out_moved_ms[t] > t->timeout) complete(t, LIBUSB_TRANSFER_TIMED_OUT);
        else waiting.push_back(t);
    }
    // Stalled writes go in front of what callbacks submitted during this pass, since their
    // remaining bytes come earlier in the stream.
    submitted.splice(submitted.begin(), waiting);
}

} // namespace

extern "C" {

// Touching the bench here reads the environment before any device is listed. With a null ctx
// nothing is allocated, so there is nothing for libusb_exit to delete.
int LIBUSB_CALL libusb_init(libusb_context **ctx) {
    bench();
    if (config.bLength == 0) build_config();
    if (ctx) *ctx = new libusb_context{0};
    return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context *ctx) {
    if (ctx && ctx != &default_context) delete ctx;
}

void LIBUSB_CALL libusb_set_debug(libusb_context *, int) {}

int LIBUSB_CALL libusb_set_option(libusb_context *, enum libusb_option, ...) { return 0; }

const struct libusb_version *LIBUSB_CALL libusb_get_version(void) {
    static const libusb_version v{1, 0, 26, 0, "", "ft2232h-sim"};
    return &v;
}

// Denies every capability, hotplug among them, to a caller that checks before using one.
int LIBUSB_CALL libusb_has_capability(uint32_t) { return 0; }

const char *LIBUSB_CALL libusb_error_name(int code) {
    switch (code) {
    case LIBUSB_SUCCESS: return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO: return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "LIBUSB_ERROR_NOT_SUPPORTED";
    default: return "LIBUSB_ERROR_OTHER";
    }
}

const char *LIBUSB_CALL libusb_strerror(int code) {
    switch (code) {
    case LIBUSB_SUCCESS: return "Success";
    case LIBUSB_ERROR_ACCESS: return "Access denied (insufficient permissions)";
    case LIBUSB_ERROR_NO_DEVICE: return "No such device (it may have been disconnected)";
    case LIBUSB_ERROR_NOT_FOUND: return "Entity not found";
    case LIBUSB_ERROR_TIMEOUT: return "Operation timed out";
    default: return "Other error";
    }
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context *, libusb_device ***list) {
    Bench &b = bench();
    // An unplugged adapter takes the whole list with it: the caller gets an empty list, not an
    // error.
    int n = b.unplugged ? 0 : device_count();
    // The extra zeroed entry is the null pointer that ends the list, present even when n is 0.
    libusb_device **out = static_cast<libusb_device **>(std::calloc(static_cast<size_t>(n) + 1, sizeof *out));
    if (!out) return LIBUSB_ERROR_NO_MEM;
    for (int i = 0; i < n; ++i) {
        devices[i].index = i;
        ++devices[i].refs;
        out[i] = &devices[i];
    }
    *list = out;
    return n;
}

// Only the pointer array came from the heap; the devices it points to are static slots. The flag
// that asks for unreferencing is ignored.
void LIBUSB_CALL libusb_free_device_list(libusb_device **list, int) { std::free(list); }

libusb_device *LIBUSB_CALL libusb_ref_device(libusb_device *dev) {
    ++dev->refs;
    return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device *dev) {
    if (dev->refs > 0) --dev->refs;
}

// Adapters differ only by serial number, so dev is not needed. The string indexes 1, 2 and 3 are
// those libusb_get_string_descriptor_ascii answers.
int LIBUSB_CALL libusb_get_device_descriptor(libusb_device *dev, struct libusb_device_descriptor *desc) {
    (void)dev;
    Bench &b = bench();
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = 0x0200;
    desc->bMaxPacketSize0 = 64;
    desc->idVendor = b.vid;
    desc->idProduct = b.pid;
    desc->bcdDevice = BCD_FT2232H;
    desc->iManufacturer = 1;
    desc->iProduct = 2;
    desc->iSerialNumber = 3;
    desc->bNumConfigurations = 1;
    return 0;
}

int LIBUSB_CALL libusb_get_config_descriptor(libusb_device *, uint8_t index, struct libusb_config_descriptor **out) {
    if (index != 0) return LIBUSB_ERROR_NOT_FOUND;
    // Covers a caller that gets here without having called libusb_init.
    if (config.bLength == 0) build_config();
    *out = &config;
    return 0;
}

int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device *dev, struct libusb_config_descriptor **out) {
    return libusb_get_config_descriptor(dev, 0, out);
}

int LIBUSB_CALL libusb_get_config_descriptor_by_value(libusb_device *dev, uint8_t value,
                                                      struct libusb_config_descriptor **out) {
    if (value != 1) return LIBUSB_ERROR_NOT_FOUND;
    return libusb_get_config_descriptor(dev, 0, out);
}

// The descriptor handed out is the shared static one, so there is nothing to release.
void LIBUSB_CALL libusb_free_config_descriptor(struct libusb_config_descriptor *) {}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device *) { return 1; }
uint8_t LIBUSB_CALL libusb_get_port_number(libusb_device *dev) { return static_cast<uint8_t>(dev->index + 1); }
// Port and address follow from the slot, which keeps adapters apart by location: the first is port
// 1, address 2, the second port 2, address 3.
uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device *dev) { return static_cast<uint8_t>(dev->index + 2); }
// Returns the depth of the port path, which is one because the adapters have no parent hub.
int LIBUSB_CALL libusb_get_port_numbers(libusb_device *dev, uint8_t *ports, int length) {
    if (length < 1) return LIBUSB_ERROR_OVERFLOW;
    ports[0] = static_cast<uint8_t>(dev->index + 1);
    return 1;
}
libusb_device *LIBUSB_CALL libusb_get_parent(libusb_device *) { return nullptr; }
int LIBUSB_CALL libusb_get_device_speed(libusb_device *) { return LIBUSB_SPEED_HIGH; }
int LIBUSB_CALL libusb_get_max_packet_size(libusb_device *, unsigned char) { return PACKET; }

// The handle is created only after the bench has accepted the opening, so a failure leaves nothing
// to close. The reference taken for the handle is given back in libusb_close.
int LIBUSB_CALL libusb_open(libusb_device *dev, libusb_device_handle **handle) {
    Bench &b = bench();
    if (b.unplugged) return LIBUSB_ERROR_NO_DEVICE;
    if (b.deny_open) return LIBUSB_ERROR_ACCESS;
    if (!bench_adapter_opened(adapter_of(dev))) return LIBUSB_ERROR_IO;
    *handle = new libusb_device_handle{dev};
    ++dev->refs;
    return 0;
}

// Opens the first adapter, the one with the receiver, without needing a device list. Any failure,
// from a wrong identity to a refused flash file, comes back as null.
libusb_device_handle *LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context *, uint16_t vid, uint16_t pid) {
    Bench &b = bench();
    if (vid != b.vid || pid != b.pid || device_count() == 0) return nullptr;
    libusb_device_handle *h = nullptr;
    devices[0].index = 0;
    return libusb_open(&devices[0], &h) == 0 ? h : nullptr;
}

void LIBUSB_CALL libusb_close(libusb_device_handle *handle) {
    if (!handle) return;
    // Transfers still queued on this handle are dropped with it.
    submitted.remove_if([handle](libusb_transfer *t) {
        // Callbacks are not run for these transfers. Their timing entries have to go too, because
        // the map is keyed by address and a later transfer could be allocated at the same one.
        if (t->dev_handle != handle) return false;
        out_moved_ms.erase(t);
        return true;
    });
    // Needs handle->dev, so it comes before the unreference and the delete. The last close is also
    // when the flash file and the counters are written.
    bench_adapter_closed(adapter_of(handle->dev));
    libusb_unref_device(handle->dev);
    delete handle;
}

libusb_device *LIBUSB_CALL libusb_get_device(libusb_device_handle *handle) { return handle->dev; }

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle *, int *value) {
    if (bench().unplugged) return LIBUSB_ERROR_NO_DEVICE;
    *value = 1;
    return 0;
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle *, int value) {
    if (bench().unplugged) return LIBUSB_ERROR_NO_DEVICE;
    // Configuration 1 is the only one; -1 is libusb's way to ask for the unconfigured state, and
    // is accepted without effect.
    return value == 1 || value == -1 ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

// Claims are checked for range but not recorded, so claiming twice succeeds and transfers do not
// require a claim.
int LIBUSB_CALL libusb_claim_interface(libusb_device_handle *, int number) {
    if (bench().unplugged) return LIBUSB_ERROR_NO_DEVICE;
    return number == 0 || number == 1 ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle *, int number) {
    if (bench().unplugged) return LIBUSB_ERROR_NO_DEVICE;
    return number == 0 || number == 1 ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_set_interface_alt_setting(libusb_device_handle *, int, int alt) {
    return alt == 0 ? 0 : LIBUSB_ERROR_NOT_FOUND;
}
int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle *, int) { return 0; }
// No kernel driver is ever bound to these interfaces, and this is libusb's answer for that case.
int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle *, int) { return LIBUSB_ERROR_NOT_FOUND; }
int LIBUSB_CALL libusb_attach_kernel_driver(libusb_device_handle *, int) { return LIBUSB_ERROR_NOT_FOUND; }
int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle *, int) { return 0; }
int LIBUSB_CALL libusb_clear_halt(libusb_device_handle *, unsigned char) {
    return bench().unplugged ? LIBUSB_ERROR_NO_DEVICE : 0;
}
int LIBUSB_CALL libusb_reset_device(libusb_device_handle *) {
    return bench().unplugged ? LIBUSB_ERROR_NO_DEVICE : 0;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle *handle, uint8_t index, unsigned char *data,
                                                   int length) {
    if (bench().unplugged) return LIBUSB_ERROR_NO_DEVICE;
    const char *text = index == 1   ? MANUFACTURER
                       : index == 2 ? PRODUCT
                       : index == 3 ? adapter_of(handle->dev).serial.c_str()
                                    : nullptr;
    if (!text) return LIBUSB_ERROR_PIPE;
    int n = static_cast<int>(std::strlen(text));
    // Leaves room for the terminating zero, which the returned count excludes: a 5-byte buffer
    // gets "Dual" from the product name and 4 is returned. A length of 0 makes n negative and is
    // refused on the next line.
    if (n > length - 1) n = length - 1;
    if (n < 0) return LIBUSB_ERROR_INVALID_PARAM;
    std::memcpy(data, text, static_cast<size_t>(n));
    data[n] = 0;
    return n;
}

// Handles vendor writes (0x40), vendor reads (0xC0) and standard string descriptor reads (0x80);
// other request types are refused as a stalled pipe. Requests take effect at once and do not wait
// behind queued transfers.
int LIBUSB_CALL libusb_control_transfer(libusb_device_handle *handle, uint8_t request_type, uint8_t request,
                                        uint16_t value, uint16_t index, unsigned char *data, uint16_t length,
                                        unsigned int) {
    Bench &b = bench();
    if (b.unplugged) return LIBUSB_ERROR_NO_DEVICE;
    EmulatedAdapter &a = adapter_of(handle->dev);
    // The FTDI vendor requests; wIndex 1 is channel A, 2 channel B.
    MpsseEngine &e = a.channels[(index & 0xFF) == 2 ? 1 : 0];
    if (request_type == 0x40) {
        switch (request) {
        case 0x00: // reset
            // A reset with value 0 returns the engine to its starting state and leaves MPSSE mode.
            // Value 1 drops unread answers, which also lets a stalled engine run on; value 2 drops
            // commands not yet executed.
            if (value == 0) e.reset();
            else if (value == 1) e.purge_host_bound();
            else if (value == 2) e.purge_device_bound();
            return 0;
        case 0x09: e.set_latency(static_cast<uint8_t>(value)); return 0;
        // The high byte is the mode and the low byte the directions of ADBUS: 0x020B selects MPSSE
        // and makes bits 0, 1 and 3 (TCK, TDI, TMS) outputs while TDO stays an input.
        case 0x0B: e.set_bitmode(static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)); return 0;
        default: return 0; // modem control, flow control, baud rate, characters: no effect on MPSSE
        }
    }
    if (request_type == 0xC0) {
        switch (request) {
        case 0x0A:
            if (length < 1) return LIBUSB_ERROR_OVERFLOW;
            data[0] = e.latency();
            return 1;
        case 0x05: // modem status
            if (length < 2) return LIBUSB_ERROR_OVERFLOW;
            data[0] = 0x32;
            data[1] = 0x60;
            return 2;
        case 0x90: // EEPROM word: blank
            if (length < 2) return LIBUSB_ERROR_OVERFLOW;
            data[0] = data[1] = 0xFF;
            return 2;
        default: return LIBUSB_ERROR_PIPE;
        }
    }
    if (request_type == 0x80 && request == LIBUSB_REQUEST_GET_DESCRIPTOR && (value >> 8) == LIBUSB_DT_STRING) {
        int i = value & 0xFF;
        // The language list below is written in full without a further check, so four bytes are
        // the least that is accepted.
        if (length < 4) return LIBUSB_ERROR_OVERFLOW;
        if (i == 0) { // the language list: US English
            data[0] = 4;
            data[1] = LIBUSB_DT_STRING;
            data[2] = 0x09;
            data[3] = 0x04;
            return 4;
        }
        unsigned char ascii[128];
        int n = libusb_get_string_descriptor_ascii(handle, static_cast<uint8_t>(i), ascii, sizeof ascii);
        // An index with no string comes back as a stalled pipe, just as from the ASCII call.
        if (n < 0) return n;
        int total = 2 + 2 * n;
        // Each character takes two bytes, so an odd limit is rounded down to whole characters.
        // "FTDI" needs 2 + 2 * 4 = 10 bytes; with length 7 the total becomes 6 and two characters
        // are returned.
        if (total > length) total = length & ~1;
        data[0] = static_cast<unsigned char>(total);
        data[1] = LIBUSB_DT_STRING;
        for (int k = 0; 2 + 2 * k + 1 < total; ++k) {
            data[2 + 2 * k] = ascii[k];
            data[3 + 2 * k] = 0;
        }
        return total;
    }
    return LIBUSB_ERROR_PIPE;
}

// The timeout is not used: a write the engine will not take whole returns LIBUSB_ERROR_TIMEOUT
// immediately, with the count so far. The caller has to read from the channel and then send the
// rest.
int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle *handle, unsigned char endpoint, unsigned char *data,
                                     int length, int *transferred, unsigned int) {
    int ignored = 0;
    return run_bulk(handle, endpoint, data, length, transferred ? transferred : &ignored);
}

int LIBUSB_CALL libusb_interrupt_transfer(libusb_device_handle *handle, unsigned char endpoint, unsigned char *data,
                                          int length, int *transferred, unsigned int timeout) {
    return libusb_bulk_transfer(handle, endpoint, data, length, transferred, timeout);
}

struct libusb_transfer *LIBUSB_CALL libusb_alloc_transfer(int iso_packets) {
    size_t size = sizeof(libusb_transfer) + static_cast<size_t>(iso_packets > 0 ? iso_packets : 0) *
                                                sizeof(libusb_iso_packet_descriptor);
    // Zeroed memory matters: complete and libusb_free_transfer test the flags, the callback and
    // the buffer, which the caller may leave unset.
    auto *t = static_cast<libusb_transfer *>(std::calloc(1, size));
    if (t) t->num_iso_packets = iso_packets;
    return t;
}

void LIBUSB_CALL libusb_free_transfer(struct libusb_transfer *t) {
    if (!t) return;
    // The buffer is released with free, so a caller that sets this flag must have got it from
    // malloc or its kin.
    if ((t->flags & LIBUSB_TRANSFER_FREE_BUFFER) && t->buffer) std::free(t->buffer);
    std::free(t);
}

int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer *t) {
    if (bench().unplugged) return LIBUSB_ERROR_NO_DEVICE;
    if (t->type != LIBUSB_TRANSFER_TYPE_BULK && t->type != LIBUSB_TRANSFER_TYPE_INTERRUPT)
        return LIBUSB_ERROR_NOT_SUPPORTED;
    if (channel_of_endpoint(t->endpoint) < 0) return LIBUSB_ERROR_INVALID_PARAM;
    // run_submitted resumes a write at this offset, so a transfer that is used again must start
    // from zero.
    t->actual_length = 0;
    // Starts the timeout clock at submission, for a write that stalls before its first byte is
    // taken.
    if (!(t->endpoint & LIBUSB_ENDPOINT_IN)) out_moved_ms[t] = monotonic_ms();
    submitted.push_back(t);
    return 0;
}

// Only moves the transfer to the other list; its callback comes from the next event call, with
// bytes already sent still counted in actual_length. One that has completed or was cancelled
// before is not found.
int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer *t) {
    for (auto it = submitted.begin(); it != submitted.end(); ++it)
        if (*it == t) {
            submitted.erase(it);
            cancelled.push_back(t);
            return 0;
        }
    return LIBUSB_ERROR_NOT_FOUND;
}

// Makes a single pass and returns without sleeping, whatever timeout is given. A completed flag
// that is already set skips the pass, so a caller looping on it runs no further callbacks once its
// own transfer is done.
int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context *, struct timeval *, int *completed) {
    if (completed && *completed) return 0;
    run_submitted();
    return 0;
}

int LIBUSB_CALL libusb_handle_events_timeout(libusb_context *ctx, struct timeval *tv) {
    return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

int LIBUSB_CALL libusb_handle_events(libusb_context *ctx) {
    return libusb_handle_events_timeout_completed(ctx, nullptr, nullptr);
}

int LIBUSB_CALL libusb_handle_events_completed(libusb_context *ctx, int *completed) {
    return libusb_handle_events_timeout_completed(ctx, nullptr, completed);
}

} // extern "C"
