// The cable table: which row a --cable text picks, and what --help,
// --list-cables and the message for an unknown cable say from it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cable/cable.h"
#include "adapters/cable_openocd.h"
#include "cable/cable_settings.h"
#include "adapters/cable_table.h"
#include "cable/port.h"
#include "host/program_end.h"
#include "server/bitbang_server.h"
#include "tests/pty_support.h"
#include "tests/test_support.h"

namespace {

// The cable table is checked from three sides here: find_cable_kind is called directly, flashbox
// is run and its printed text compared with the rows of CABLE_KINDS, and open_cable is called for
// its messages and for a real loopback connection. Since the expected listings are built from the
// table itself, a new row is covered by the loops without a change to them.
struct PickCase {
    const char *text;
    const char *row;  // null: no row
    const char *rest; // the text after the name
};

void PrintTo(const PickCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class CableTablePick : public ::testing::TestWithParam<PickCase> {};

TEST_P(CableTablePick, TakesTheRowWhoseNameTheTextStartsWith) {
    // The starting text differs from every expected rest, so a row that expects an empty rest
    // passes only if find_cable_kind really wrote one.
    std::string rest = "unchanged";
    const CableKind *kind = find_cable_kind(GetParam().text, &rest);
    if (GetParam().row == nullptr) {
        // The name is streamed only when the check fails, which is when kind is not null, so the
        // dereference never meets a null pointer. The rest is left unchecked for a text that picks
        // no row.
        EXPECT_EQ(kind, nullptr) << kind->name;
        return;
    }
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(kind->name, GetParam().row);
    EXPECT_EQ(rest, GetParam().rest);
}

// A name counts only when the text ends after it or goes on with a separator of that row:
// simulator starts with sim but picks nothing, and parport has no separator, so parport:1 fails
// too. The separator stays at the front of the rest. A bare ppdev still picks its row here; it is
// open_cable that refuses it, with the form it expects.
INSTANTIATE_TEST_SUITE_P(
    Texts, CableTablePick,
    ::testing::Values(PickCase{"parport", "parport", ""}, PickCase{"parportx", nullptr, ""},
                      PickCase{"parport:1", nullptr, ""}, PickCase{"ppdev:/dev/parport1", "ppdev", ":/dev/parport1"},
                      PickCase{"ppdev", "ppdev", ""}, PickCase{"ppdevx", nullptr, ""},
                      PickCase{"direct:378", "direct", ":378"}, PickCase{"sim:f.bin,tdo=high", "sim", ":f.bin,tdo=high"},
                      PickCase{"simulator", nullptr, ""}, PickCase{"remote:127.0.0.1:5555", "remote", ":127.0.0.1:5555"},
                      PickCase{"openocd", "openocd", ""}, PickCase{"openocd:6666", "openocd", ":6666"},
                      PickCase{"openocdx", nullptr, ""}, PickCase{"ftdi", "ftdi", ""},
                      PickCase{"ftdi,tck=1M", "ftdi", ",tck=1M"}, PickCase{"ftdi:0403:6014", "ftdi", ":0403:6014"},
                      PickCase{"ftdix", nullptr, ""}, PickCase{"", nullptr, ""}, PickCase{"PARPORT", nullptr, ""}));

// Every row answers to its own name: two rows that shadow each other would
// leave one cable that nobody can reach.
TEST(CableTable, EveryRowIsFoundByItsName) {
    for (size_t i = 0; i < CABLE_KIND_COUNT; ++i) {
        const CableKind &kind = CABLE_KINDS[i];
        std::string text = kind.name;
        // A row that is not bare is tried with its first separator and a dummy argument, so a name
        // N with separator ':' is looked up as "N:x". Such a row therefore needs at least one
        // separator.
        if (!kind.bare) text += std::string(1, kind.separators[0]) + "x";
        std::string rest;
        // Comparing addresses, not names, catches a second row with the same name: the lookup
        // could return only one of the two.
        EXPECT_EQ(find_cable_kind(text, &rest), &kind) << text;
        EXPECT_EQ(std::string(kind.form).rfind(kind.name, 0), 0u) << "the form starts with the name: " << kind.form;
    }
}

// A final newline adds no empty line, so "a\nb\n" gives two lines and the count can be compared
// with the number of cables; blank lines in the middle are kept.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CableTable, ListCablesGivesOneLinePerCableFormThenSummary) {
    RunResult r = run_flashbox({"--list-cables"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = lines_of(r.out);
    // The count must hold before the loop, which indexes lines by table row; line i has to be row
    // i, so the order is checked as well.
    ASSERT_EQ(lines.size(), CABLE_KIND_COUNT) << r.out;
    for (size_t i = 0; i < CABLE_KIND_COUNT; ++i) {
        const CableKind &kind = CABLE_KINDS[i];
        const std::string form = kind.form;
        ASSERT_EQ(lines[i].rfind(form + " ", 0), 0u) << lines[i];
        std::string after = lines[i].substr(form.size());
        // The width of the padding between form and summary is free, but at least one blank is
        // required by the check above.
        EXPECT_EQ(after.substr(after.find_first_not_of(' ')), kind.summary) << lines[i];
    }
}

TEST(CableTable, HelpListsEveryCableFormWithItsDetails) {
    RunResult r = run_flashbox({"--help"});
    ASSERT_EQ(r.status, 0);
    const size_t from = r.out.find("\nCABLE:\n");
    ASSERT_NE(from, std::string::npos) << r.out;
    // The 8 is the length of "\nCABLE:\n", so the section starts after its heading and runs to the
    // next blank line.
    const std::string section = r.out.substr(from + 8, r.out.find("\n\n", from + 8) - from - 8);
    std::string joined; // the section's words, one blank apart
    std::istringstream words(section);
    for (std::string w; words >> w;) joined += w + " ";
    for (size_t i = 0; i < CABLE_KIND_COUNT; ++i) {
        const CableKind &kind = CABLE_KINDS[i];
        // The newline put before the section lets its first entry match like the others, at the
        // start of a line and indented by two blanks.
        EXPECT_NE(("\n" + section).find(std::string("\n  ") + kind.form), std::string::npos)
            << kind.form << " is not an entry of:\n" << section;
        // Searching the joined words makes the check independent of where the help wraps its
        // lines; the details in the table must then have single blanks between words.
        EXPECT_NE(joined.find(std::string(kind.form) + " " + kind.details + " "), std::string::npos)
            << kind.form << "'s details are not beside it in:\n" << section;
    }
    // Only a form too long to wrap (ftdi's) passes the width.
    for (const std::string &line : lines_of(section)) {
        // The search starts after the two-blank indent: a line with no blank from there on is one
        // unbroken word and is let off, while deeper-indented detail lines have a blank at that
        // column and are always measured.
        if (line.find(' ', 2) != std::string::npos) {
            EXPECT_LE(line.size(), 75u) << line;
        }
    }
    EXPECT_NE(r.out.find("--list-cables"), std::string::npos);
}

// The unknown cable's line keeps its start and names every cable there is.
TEST(CableTable, AnUnknownCableIsRefusedWithTheCablesThereAre) {
    RunResult r = run_flashbox({"--cable", "foo", "info"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(first.rfind("flashbox: cable desconocido: foo (los cables: ", 0), 0u) << first;
    for (size_t i = 0; i < CABLE_KIND_COUNT; ++i) {
        std::string name = CABLE_KINDS[i].name;
        if (!CABLE_KINDS[i].bare) name += CABLE_KINDS[i].separators;
        // The blank before and the mark after pin the whole name, so one cable cannot pass as part
        // of another's name. The last row is followed by ';' and the others by ','.
        EXPECT_NE(first.find(" " + name + (i + 1 < CABLE_KIND_COUNT ? "," : ";")), std::string::npos)
            << name << " missing from: " << first;
    }
    EXPECT_NE(first.find("flashbox --list-cables"), std::string::npos) << first;
}

// Status 2 goes with a text that is refused as written, status 1 with one that was understood but
// whose connection failed. The message is compared whole, so even a trailing newline would fail.
struct OpenCase {
    const char *cable;
    int status;
    std::string message;
};

void PrintTo(const OpenCase &c, std::ostream *os) { *os << c.cable; }

class CableOpenMessage : public ::testing::TestWithParam<OpenCase> {};

// Port 1 on loopback: nobody listens there, so the message shows where the
// text led.
TEST_P(CableOpenMessage, SaysWhatTheTextMeant) {
    std::string error;
    EXPECT_EQ(open_cable(GetParam().cable, &error), GetParam().status);
    EXPECT_EQ(error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CableOpenMessage,
    ::testing::Values(
        OpenCase{"ppdev", 2, "flashbox: se espera --cable ppdev:DISPOSITIVO, no ppdev"},
        OpenCase{"direct", 2, "flashbox: se espera --cable direct:BASE, no direct"},
        OpenCase{"sim", 2, "flashbox: se espera --cable sim:FICHERO[,OPCION...], no sim"},
        OpenCase{"remote", 2, "flashbox: se espera --cable remote:[EQUIPO:]PUERTO, no remote"},
        // A port alone is a port on this machine.
        OpenCase{"remote:1", 1, "flashbox: no se puede conectar con 127.0.0.1:1: conexion rechazada"},
        OpenCase{"openocd:1", 1,
                 "flashbox: no se puede conectar con OpenOCD en 127.0.0.1:1: conexion rechazada (OpenOCD debe estar "
                 "en marcha con su servidor Tcl, tcl_port 1)"},
        // The forms documented before stay.
        OpenCase{"remote:127.0.0.1:1", 1, "flashbox: no se puede conectar con 127.0.0.1:1: conexion rechazada"},
        OpenCase{"openocd:127.0.0.1:1", 1,
                 "flashbox: no se puede conectar con OpenOCD en 127.0.0.1:1: conexion rechazada (OpenOCD debe estar "
                 "en marcha con su servidor Tcl, tcl_port 1)"},
        OpenCase{"remote:65536", 2,
                 "flashbox: se espera --cable remote:EQUIPO:PUERTO (puerto de 1 a 65535), no remote:65536"},
        OpenCase{"remote:0", 2, "flashbox: se espera --cable remote:EQUIPO:PUERTO (puerto de 1 a 65535), no remote:0"},
        OpenCase{"openocd:65536", 2,
                 "flashbox: se espera --cable openocd[:EQUIPO[:PUERTO]] (puerto de 1 a 65535), no openocd:65536"}));

// remote:PORT and openocd:PORT reach a server listening on this machine.
struct PortAloneCase {
    const char *name;
    const char *prefix;
};

void PrintTo(const PortAloneCase &c, std::ostream *os) { *os << c.name; }

class CablePortAlone : public ::testing::TestWithParam<PortAloneCase> {};

// Port 0 lets the system choose a free port, which listen_tcp hands back for the cable text.
// open_cable runs in its own thread because it may wait for an answer while this thread is the one
// that has to accept.
TEST_P(CablePortAlone, ConnectsToThisMachine) {
    bool loopback = false;
    unsigned port_number = 0;
    std::string error;
    int listener = listen_tcp("127.0.0.1", 0, &port_number, &loopback, &error);
    ASSERT_GE(listener, 0) << error;
    catch_program_end();
    // The connection is what counts: an openocd: cable gives up once its
    // server says nothing, a remote: one is ready at once.
    const CableSettings saved = cable_settings;
    cable_settings.openocd_reply_timeout_ms = 2000;
    std::thread client([&] { open_cable(GetParam().prefix + std::to_string(port_number), &error); });
    pollfd p{listener, POLLIN, 0};
    const bool came = poll(&p, 1, 30000) == 1;
    // This must not be an ASSERT: returning with the thread still joinable would end the whole
    // test program in std::thread's destructor.
    EXPECT_TRUE(came) << "nobody came to 127.0.0.1";
    // accept would block forever if nobody had come, so it is called only after poll has seen a
    // connection.
    int fd = came ? accept(listener, nullptr, nullptr) : -1;
    if (fd >= 0) close(fd);
    // The join comes before the hooks and the restoring of cable_settings, so open_cable is no
    // longer running when the state it works with changes.
    client.join();
    run_program_end_hooks();
    close(listener);
    install_null_port();
    cable_settings = saved;
}

// The names are kept apart from the prefixes because googletest takes only letters, digits and
// underscores in a test name, and the prefixes end in a colon.
INSTANTIATE_TEST_SUITE_P(Cables, CablePortAlone,
                         ::testing::Values(PortAloneCase{"Remote", "remote:"}, PortAloneCase{"OpenOcd", "openocd:"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
