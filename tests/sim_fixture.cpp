/*
 * Gives each test a simulated receiver of its own, with ways to look into its flash, pins, bus
 * writes and faults. SetUp opens the cable and then notes the receiver's virtual time in setup_us,
 * which sim_time_us and bus_write_times_us subtract so that tests count from zero. TearDown runs
 * the end hooks, puts the ordinary port, clocks and console back and removes the flash file.
 * Watching port writes swaps the global port for a wrapper around the former one, until
 * unwatch_port_writes restores it.
 */
#include "tests/sim_fixture.h"

#include <cstdio>
#include <unistd.h>

#include "flash/boundary_scan.h"
#include "flash/flash_commands.h"
#include "cable/tck.h"
#include "console/tool_state.h"
#include "prompt/input.h"
#include "cable/cable.h"
#include "cable/cable_sim.h"
#include "host/clock.h"
#include "host/console_io.h"
#include "cable/port.h"
#include "host/program_end.h"
#include "image/image_format.h"
#include "sim/receiver.h"

namespace {

uint64_t setup_us = 0;

// Needs an open simulated cable, as the pointer is used unchecked; TearDown and flash_busy, which
// may run without one, test sim_receiver() first.
Receiver &receiver() { return *sim_receiver(); }

} // namespace

void SimFixture::SetUp() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised suites and tests have slashes in their names, which the path below would take
    // for folders.
    for (char &c : name)
        if (c == '/') c = '_';
    flash_path = ::testing::TempDir() + "flashbox-sim-" + std::to_string(getpid()) + "-" + name + ".bin";
    std::remove(flash_path.c_str());

    std::string cable_text = flash_path;
    if (!sim_options().empty()) cable_text += "," + sim_options();
    std::string error;
    // A failure here leaves SetUp at once and skips the test body, but TearDown still runs, hence
    // its null checks.
    ASSERT_EQ(open_sim_cable(cable_text, &error), 0) << error;
    receiver().set_record_writes(true);
    setup_us = receiver().virtual_us();

    // The tool's state as at program start.
    install_scripted_console(con);
    catch_program_end();
    reset_tool_state();
}

void SimFixture::prepare() {
    prepare_target();
    expect_tap_at_rest("after prepare_target");
}

void SimFixture::expect_tap_at_rest(const char *when) const {
    ASSERT_NE(sim_receiver(), nullptr);
    EXPECT_STREQ(tap_state_name(receiver().tap_state()), tap_state_name(TapState::run_test_idle)) << when;
    EXPECT_EQ(receiver().instruction(), Receiver::INSTRUCTION_EXTEST) << "EXTEST " << when;
}

void SimFixture::TearDown() {
    // The program's end and every command's last step reset the TAP; short
    // of that, it rests in Run-Test/Idle with EXTEST loaded by the last
    // scan, or with IDCODE when nothing was scanned since the identification
    // (or the TRST pulse).
    if (tap_rests_at_teardown && sim_receiver() && receiver().tap_state() != TapState::test_logic_reset &&
        !(receiver().tap_state() == TapState::run_test_idle &&
          receiver().instruction() == Receiver::INSTRUCTION_IDCODE))
        expect_tap_at_rest("at teardown");
    // Tests read the faults themselves; the end-of-run summary would only repeat them.
    if (sim_receiver()) sim_receiver()->set_fault_summary(false);
    // The hooks run while the test's port, clocks and console are still installed, and the flash
    // file is removed last, so one written by a hook goes too.
    run_program_end_hooks();
    install_null_port();
    install_host_clocks();
    install_terminal_console();
    if (image_file) std::fclose(image_file);
    image_file = nullptr;
    std::remove(flash_path.c_str());
}

uint16_t SimFixture::flash_word(uint32_t word_address) const {
    FlashChip &f = receiver().flash();
    f.settle(receiver().now_us());
    return f.array()[word_address & f.address_mask()];
}

void SimFixture::set_flash_word(uint32_t word_address, uint16_t value) {
    // Changes the array directly, with no command cycles, so unlike a program it can also turn a 0
    // back into a 1.
    receiver().flash().array()[word_address & receiver().flash().address_mask()] = value;
}

void SimFixture::set_cfi_word(uint32_t word_address, uint16_t value) {
    receiver().flash().cfi_word(word_address) = value;
}

SimPinLevels SimFixture::pins() const {
    PinLevels p = receiver().pins();
    return SimPinLevels{p.address, p.data_out, p.data_driven, p.ce_n, p.we_n, p.oe_n};
}

std::vector<SimBusWrite> SimFixture::bus_writes() const {
    std::vector<SimBusWrite> out;
    for (const BusWrite &w : receiver().writes()) out.push_back(SimBusWrite{w.word_address, w.data});
    return out;
}

std::vector<uint64_t> SimFixture::bus_write_times_us() const {
    std::vector<uint64_t> out;
    for (const BusWrite &w : receiver().writes()) out.push_back(w.time_us - setup_us);
    return out;
}

std::vector<std::string> SimFixture::faults() const { return receiver().faults().lines(); }

namespace {
struct WatchedPort {
    // Kept at namespace scope because the wrapper's lambdas capture nothing. One watch must end
    // before the next begins: a second would save the wrapper as its own inner port and call
    // itself without end.
    PortBackend inner{};
    std::function<void(uint8_t)> after;
} watched;
} // namespace

void SimFixture::watch_port_writes(std::function<void(uint8_t)> after_write) {
    watched.inner = port;
    watched.after = std::move(after_write);
    port = PortBackend{[](void *, uint8_t value) {
                           watched.inner.write_data(watched.inner.ctx, value);
                           watched.after(value);
                       },
                       [](void *) { return watched.inner.read_status(watched.inner.ctx); }, nullptr};
}

void SimFixture::unwatch_port_writes() {
    port = watched.inner;
    watched.after = nullptr;
}

bool SimFixture::flash_busy() {
    Receiver *r = sim_receiver();
    return r != nullptr && r->flash().busy(r->now_us());
}

uint64_t SimFixture::sim_time_us() const { return receiver().virtual_us() - setup_us; }
