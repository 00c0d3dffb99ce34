// A reset through TMS puts IDCODE in the instruction register, whatever was
// loaded before: a cable that keeps the instruction it loaded, to spare a
// scan, must forget it then. On every cable: BYPASS loaded, the TAP reset
// through TMS, BYPASS asked for again; the scan that follows goes through
// the one bypass bit (captured 0, then the ones shifted in), never through
// the 32 bits of the identification.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cable/cable_sim.h"
#include "cable/port.h"
#include "host/program_end.h"
#include "jtag/scan.h"
#include "sim/receiver.h"
#include "tests/fake_openocd.h"
#include "tests/ft2232h_sim.h"
#include "tests/openocd_process.h"
#include "tests/receiver_sim_process.h"
#include "tests/scan_probe.h"
#include "tests/temp_dir.h"
#include "tests/test_support.h"

namespace {

// Through BYPASS: 0 captured, then the 31 ones shifted in.
const std::string THROUGH_BYPASS = "0" + std::string(31, '1');
// The L64108's identification, bit 0 first: what a scan reads when the
// instruction after the reset was never loaded again.
const std::string THROUGH_IDCODE = [] {
    std::string s;
    for (int k = 0; k < 32; ++k) s += (0x6139D06Du >> k & 1) ? '1' : '0';
    return s;
}();
const std::string EXPECTED = THROUGH_BYPASS + "\n" + THROUGH_BYPASS + "\n";

enum class Bench { SIM_CABLE, PORT_ON_SIM, REMOTE, OPENOCD, OPENOCD_STAND_IN, FTDI };

struct CableRow {
    const char *name;
    Bench bench;
};
void PrintTo(const CableRow &r, std::ostream *os) { *os << r.name; }

class InstructionAfterTmsReset : public ::testing::TestWithParam<CableRow> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        catch_program_end();
    }
    void TearDown() override {
        run_program_end_hooks();
        install_null_port();
    }

    // The probe on the row's cable, in this process or (ftdi) in a child.
    std::string probe() {
        const std::string flash = dir.file("flash.bin");
        switch (GetParam().bench) {
        case Bench::SIM_CABLE: return run_probe("sim:" + flash, "bypass-across-reset");
        case Bench::PORT_ON_SIM: {
            // A parallel-port cable's traffic, on the simulated receiver's
            // port (no simulated clocks: the host's, as ppdev has).
            receiver = std::make_unique<Receiver>();
            receiver->configure(SimOptions{});
            port = sim_port(receiver.get());
            scan_trst(1);
            return probe_bypass_across_reset();
        }
        case Bench::REMOTE: {
            server = std::make_unique<ReceiverSimProcess>(flash);
            if (server->port() == 0) return "receiver-sim: " + server->start_error();
            return run_probe("remote:127.0.0.1:" + std::to_string(server->port()), "bypass-across-reset");
        }
        case Bench::OPENOCD: {
            if (!have_openocd()) return "";
            server = std::make_unique<ReceiverSimProcess>(flash);
            if (server->port() == 0) return "receiver-sim: " + server->start_error();
            openocd = std::make_unique<OpenOcdProcess>(server->port());
            if (openocd->tcl_port() == 0) return "openocd: " + openocd->log();
            return run_probe(openocd->cable(), "bypass-across-reset");
        }
        case Bench::OPENOCD_STAND_IN: {
            stand_in = std::make_unique<FakeOpenOcd>();
            return run_probe(stand_in->cable(), "bypass-across-reset");
        }
        case Bench::FTDI: {
            if (!have_ft2232h_sim()) return "";
            EmulatedFt2232h adapter(flash);
            int status = -1;
            std::string err;
            std::string out = run_probe_in_child("ftdi", "bypass-across-reset", &status, &err);
            EXPECT_EQ(status, 0) << err;
            return out;
        }
        }
        return "";
    }

    TempDir dir;
    std::unique_ptr<Receiver> receiver;
    std::unique_ptr<ReceiverSimProcess> server;
    std::unique_ptr<OpenOcdProcess> openocd;
    std::unique_ptr<FakeOpenOcd> stand_in;
};

TEST_P(InstructionAfterTmsReset, IsLoadedAgainForTheNextScan) {
    const std::string captured = probe();
    if (captured.empty()) GTEST_SKIP() << "this bench is not installed here";
    EXPECT_EQ(captured, EXPECTED) << "the second scan through IDCODE reads " << THROUGH_IDCODE;
}

INSTANTIATE_TEST_SUITE_P(Cables, InstructionAfterTmsReset,
                         ::testing::Values(CableRow{"SimCable", Bench::SIM_CABLE},
                                           CableRow{"ParallelPortOnTheSimulatedReceiver", Bench::PORT_ON_SIM},
                                           CableRow{"Remote", Bench::REMOTE}, CableRow{"OpenOcd", Bench::OPENOCD},
                                           CableRow{"OpenOcdStandIn", Bench::OPENOCD_STAND_IN},
                                           CableRow{"Ftdi", Bench::FTDI}),
                         [](const auto &info) { return std::string(info.param.name); });

// The child's side of a probe (tests/scan_probe.h): it does nothing in an
// ordinary run.
TEST(ScanProbeChild, DISABLED_RunsTheProbeNamed) { run_probe_if_child(); }

} // namespace
