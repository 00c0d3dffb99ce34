#include "usbsim/emulated_bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sim/sim_options.h"

namespace {

constexpr int PACKET_BYTES = 512;
constexpr int STATUS_BYTES = 2;
// Modem and line status as an idle FT2232H reports them.
constexpr uint8_t MODEM_STATUS = 0x32, LINE_STATUS = 0x60;

uint64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

const char *env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

uint16_t parse_mask(const std::string &text) { return static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 0)); }

void parse_trst(const std::string &text, TrstWiring *out) {
    if (text.empty() || text == "none") return;
    size_t comma = text.find(',');
    // For "0x10,noe=0x40" the data mask is 0x10 and, below, the enable mask 0x40 with active low
    // set. Without a comma, substr takes the whole text.
    out->data_mask = parse_mask(text.substr(0, comma));
    if (comma == std::string::npos) return;
    std::string oe = text.substr(comma + 1);
    if (oe.rfind("noe=", 0) == 0) {
        out->oe_active_low = true;
        out->oe_mask = parse_mask(oe.substr(4));
    } else if (oe.rfind("oe=", 0) == 0) {
        out->oe_mask = parse_mask(oe.substr(3));
    }
}

void configure(Bench &b) {
    b.configured = true;
    b.flash_text = env("FT2232H_SIM");
    b.stats_path = env("FT2232H_SIM_STATS");
    b.receiver_channel = std::strcmp(env("FT2232H_SIM_CHANNEL"), "B") == 0 ? 1 : 0;
    parse_trst(env("FT2232H_SIM_TRST"), &b.trst);
    std::string id = env("FT2232H_SIM_USB_ID");
    size_t colon = id.find(':');
    if (colon != std::string::npos) {
        b.vid = static_cast<uint16_t>(std::strtoul(id.substr(0, colon).c_str(), nullptr, 16));
        b.pid = static_cast<uint16_t>(std::strtoul(id.substr(colon + 1).c_str(), nullptr, 16));
    }
    b.unplug_after = std::strtoull(env("FT2232H_SIM_UNPLUG_AFTER"), nullptr, 10);
    b.deny_open = std::strcmp(env("FT2232H_SIM_DENY"), "1") == 0;
    std::string serials = env("FT2232H_SIM_SERIALS");
    if (serials.empty()) serials = "FBSIM0001";
    size_t at = 0;
    // The <= lets a trailing comma count: "A," gives the serials "A" and an empty one, and at = 3
    // then ends the loop.
    while (at <= serials.size()) {
        size_t end = serials.find(',', at);
        if (end == std::string::npos) end = serials.size();
        auto a = std::make_unique<EmulatedAdapter>();
        a->serial = serials.substr(at, end - at);
        a->has_receiver = b.adapters.empty();
        b.adapters.push_back(std::move(a));
        at = end + 1;
    }
}

double receiver_tck_us() {
    Bench &b = bench();
    for (const auto &a : b.adapters)
        if (a->has_receiver) return a->channels[b.receiver_channel].counters().tck_seconds * 1e6;
    return 0;
}

// The flash's time: the TCK time at the clocks set, caught up with the wall
// time since the adapter was opened whenever the host comes back to the USB
// (so a host that sleeps through an erase finds it over). Within one USB
// transfer time moves with TCK alone, as on the real bus, however fast or
// slow the emulation runs.
void catch_up_with_wall(Bench &b) {
    double wall = static_cast<double>(monotonic_us() - b.opened_at_us);
    double emulated = receiver_tck_us() + b.time_offset_us;
    // With 10000 us of wall time and 4000 us emulated, the offset grows by 6000. It is not lowered
    // when the emulation is ahead, so the flash's time does not run backwards.
    if (wall > emulated) b.time_offset_us += wall - emulated;
}

uint64_t bench_now_us(void *) { return static_cast<uint64_t>(receiver_tck_us() + bench().time_offset_us); }

void unplug(Bench &b) {
    if (b.unplugged) return;
    b.unplugged = true;
    bench_write_stats();
}

} // namespace

Bench &bench() {
    // Never destroyed: it must outlive every handle, up to the very end.
    static Bench *b = new Bench;
    if (!b->configured) configure(*b);
    return *b;
}

bool bench_adapter_opened(EmulatedAdapter &adapter) {
    Bench &b = bench();
    // Later opens share the running receiver: resetting the engines or loading the flash again
    // would lose its state.
    if (adapter.open_handles++ > 0 || !adapter.has_receiver) return true;
    for (MpsseEngine &e : adapter.channels) e.reset();
    if (b.flash_text.empty()) return true; // no receiver on the pins: TDO reads high
    auto receiver = std::make_unique<Receiver>();
    std::string error;
    if (receiver->open_from_text(b.flash_text, &error) != 0) {
        receiver->set_fault_summary(false);
        std::fprintf(stderr, "ft2232h-sim: %s\n", error.c_str());
        // The refused open leaves no handle, so no close will follow; taking the count back lets
        // the next open load the flash afresh.
        --adapter.open_handles;
        return false;
    }
    b.opened_at_us = monotonic_us();
    // TCK time counted in an earlier opening is cancelled, so 1500 us already counted give an
    // offset of -1500 and the new receiver starts at 0.
    b.time_offset_us = -receiver_tck_us();
    receiver->set_time_source(SimTimeSource{bench_now_us, nullptr});
    b.receiver = std::move(receiver);
    adapter.channels[b.receiver_channel].attach(b.receiver.get(), b.trst);
    return true;
}

void bench_adapter_closed(EmulatedAdapter &adapter) {
    Bench &b = bench();
    if (adapter.open_handles == 0 || --adapter.open_handles > 0) return;
    bench_write_stats();
    if (adapter.has_receiver && b.receiver) {
        // The engine was given a plain pointer, so it must let go before the receiver is
        // destroyed.
        adapter.channels[b.receiver_channel].attach(nullptr, TrstWiring{});
        b.receiver->finish();
        b.receiver.reset();
    }
}

bool bench_write(EmulatedAdapter &adapter, int channel, const uint8_t *data, int length, int *taken) {
    Bench &b = bench();
    *taken = 0;
    if (b.unplugged) return false;
    if (b.unplug_after && b.counters.usb_out_bytes + static_cast<uint64_t>(length) > b.unplug_after) {
        unplug(b);
        return false;
    }
    catch_up_with_wall(b);
    MpsseEngine &e = adapter.channels[channel];
    size_t before = e.host_bound().size();
    *taken = static_cast<int>(e.write(data, static_cast<size_t>(length)));
    b.counters.usb_out_bytes += static_cast<uint64_t>(*taken);
    if (e.host_bound().size() > before) adapter.reply_pending[channel] = true;
    return true;
}

bool bench_read(EmulatedAdapter &adapter, int channel, uint8_t *buffer, int length, int *got) {
    Bench &b = bench();
    *got = 0;
    if (b.unplugged) return false;
    MpsseEngine &e = adapter.channels[channel];
    std::deque<uint8_t> &q = e.host_bound();
    int at = 0, data = 0;
    // Full packets follow one another; a short one ends the transfer.
    while (at + STATUS_BYTES <= length) {
        buffer[at++] = MODEM_STATUS;
        buffer[at++] = LINE_STATUS;
        int room = PACKET_BYTES - STATUS_BYTES;
        if (room > length - at) room = length - at;
        int n = static_cast<int>(q.size()) < room ? static_cast<int>(q.size()) : room;
        for (int i = 0; i < n; ++i) {
            buffer[at++] = q.front();
            q.pop_front();
        }
        data += n;
        if (n > 0) e.resume(); // room again for a stalled engine's answers
        if (n < PACKET_BYTES - STATUS_BYTES || q.empty()) break;
    }
    *got = at;
    b.counters.usb_in_bytes += static_cast<uint64_t>(at);
    if (data > 0 && adapter.reply_pending[channel]) {
        ++b.counters.turnarounds;
        adapter.reply_pending[channel] = false;
    }
    return true;
}

void bench_write_stats() {
    Bench &b = bench();
    if (b.stats_path.empty()) return;
    uint64_t tck = 0;
    double tck_seconds = 0;
    uint64_t trst_pulses = 0, host_bound_peak = 0, host_bound_stalls = 0;
    for (const auto &a : b.adapters)
        for (const MpsseEngine &e : a->channels) {
            tck += e.counters().tck;
            tck_seconds += e.counters().tck_seconds;
            trst_pulses += e.counters().trst_pulses;
            if (e.counters().host_bound_peak > host_bound_peak) host_bound_peak = e.counters().host_bound_peak;
            host_bound_stalls += e.counters().host_bound_stalls;
        }
    FILE *f = std::fopen(b.stats_path.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "tck: %llu\n", static_cast<unsigned long long>(tck));
    std::fprintf(f, "usb_out_bytes: %llu\n", static_cast<unsigned long long>(b.counters.usb_out_bytes));
    std::fprintf(f, "usb_in_bytes: %llu\n", static_cast<unsigned long long>(b.counters.usb_in_bytes));
    std::fprintf(f, "turnarounds: %llu\n", static_cast<unsigned long long>(b.counters.turnarounds));
    std::fprintf(f, "bus_seconds: %.6f\n", tck_seconds + static_cast<double>(b.counters.turnarounds) * TURNAROUND_SECONDS);
    std::fprintf(f, "trst_pulses: %llu\n", static_cast<unsigned long long>(trst_pulses));
    std::fprintf(f, "host_bound_peak: %llu\n", static_cast<unsigned long long>(host_bound_peak));
    std::fprintf(f, "host_bound_stalls: %llu\n", static_cast<unsigned long long>(host_bound_stalls));
    std::fclose(f);
}

// At process exit, for a host that never closes the device.
__attribute__((destructor)) static void close_at_exit() {
    // The bench is never destroyed, so it is still there at this point. Each call takes one handle
    // off, and after a proper close there is nothing left to do.
    Bench &b = bench();
    for (auto &a : b.adapters)
        while (a->open_handles > 0) bench_adapter_closed(*a);
}
