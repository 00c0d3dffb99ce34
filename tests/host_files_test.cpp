// The host's file, lock and digest functions, as both systems must give
// them: this runs in the Linux suite and, cross-built, under wine.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/append_line.h"
#include "host/output_file.h"
#include "host/private_file.h"
#include "host/same_file.h"
#include "host/server_lock.h"
#include "host/sha256.h"
#include "host/whole_file.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder of the system's temporary folder, removed afterwards.
class HostFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        // Two draws make a clash between runs unlikely, and create_directory returns false for a
        // folder that already exists, so a clash fails the test instead of sharing files.
        folder = fs::temp_directory_path() / ("flashbox-host-" + std::to_string(random()) + std::to_string(random()));
        ASSERT_TRUE(fs::create_directory(folder));
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string file(const std::string &name) const { return (folder / name).string(); }
    // Binary mode keeps \r\n and \x1a as they are on Windows too. A file that cannot be opened
    // reads as "", so the tests compare with non-empty text.
    static std::string text_of(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write_text(const std::string &path, const std::string &text) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the caller goes on.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto &e : fs::directory_iterator(folder)) n.push_back(e.path().filename().string());
        // directory_iterator gives the entries in no set order; sorting makes the list comparable.
        std::sort(n.begin(), n.end());
        return n;
    }
    fs::path folder;
};

// Makes the same write twice over an existing file, first abandoned and then finished, so that the
// two endings differ only in the last call. Either ending closes the use of f; the second round
// starts from a new create_output_file.
TEST_F(HostFiles, AnOutputFileTakesItsNameOnlyWhenFinished) {
    const std::string name = file("out.bin");
    write_text(name, "old");
    FILE *f = create_output_file(name.c_str());
    ASSERT_NE(f, nullptr) << errno;
    // These bytes show a stream in text mode: on Windows it would write \n as \r\n, and reading
    // would stop at \x1a.
    std::fputs("new\r\n\x1a", f);
    EXPECT_EQ(text_of(name), "old") << "the name keeps what it had while the file is written";
    abandon_output_file(f);
    EXPECT_EQ(text_of(name), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out.bin"}) << "no temporary file left";
    f = create_output_file(name.c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("new\r\n\x1a", f);
    ASSERT_TRUE(finish_output_file(f)) << errno;
    EXPECT_EQ(text_of(name), "new\r\n\x1a") << "byte for byte";
    EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
}

TEST_F(HostFiles, AnOutputFileMayNameANewFile) {
    const std::string name = file("new.bin");
    FILE *f = create_output_file(name.c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    ASSERT_TRUE(finish_output_file(f));
    EXPECT_EQ(text_of(name), "x");
    // Both refusals must come from create_output_file itself, before a caller has written
    // anything.
    EXPECT_EQ(create_output_file(file("missing/new.bin").c_str()), nullptr) << "a folder that does not exist";
    EXPECT_EQ(create_output_file(folder.string().c_str()), nullptr) << "a folder";
}

TEST_F(HostFiles, APrivateFileIsReplacedWholeAndRemoved) {
    PrivateFile p;
    std::string why;
    ASSERT_TRUE(private_file_create_in(&p, folder.string(), "kept-", ".img", &why)) << why;
    // A copy of the path, since p has been through private_file_remove by the time the path is
    // checked for the last time.
    const std::string path = p.path;
    EXPECT_EQ(fs::path(path).filename().string().substr(0, 5), "kept-");
    EXPECT_EQ(fs::path(path).extension().string(), ".img");
    ASSERT_TRUE(private_file_replace(&p, "abcdef", 6, &why)) << why;
    // Shorter than the first contents on purpose: a replace that overwrote without truncating
    // would leave "xycdef".
    ASSERT_TRUE(private_file_replace(&p, "xy", 2, &why)) << why;
    ASSERT_TRUE(private_file_sync(&p, &why)) << why;
    EXPECT_EQ(text_of(path), "xy") << "the earlier contents are gone";
    // Made with the same folder, prefix and suffix while the first file still exists, so only the
    // part between them can differ.
    PrivateFile other;
    ASSERT_TRUE(private_file_create_in(&other, folder.string(), "kept-", ".img", &why)) << why;
    EXPECT_NE(std::string(other.path), path) << "each file has a name of its own";
    private_file_remove(&other);
    private_file_remove(&p);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(names().empty());
}

// a and b hold the same byte, so a comparison by contents would fail the second row. The rows with
// "none" need an answer for files that do not exist: two spellings of one missing path are the
// same file, two different names are not.
TEST_F(HostFiles, SameFileKnowsTwoSpellingsOfOneFile) {
    write_text(file("a"), "1");
    write_text(file("b"), "1");
    const struct {
        std::string first, second;
        bool same;
    } rows[] = {
        {file("a"), (folder / "." / "a").string(), true},
        {file("a"), file("b"), false},
        {file("a"), file("none"), false},
        {file("none"), (folder / "." / "none").string(), true},
        {file("none"), file("other"), false},
    };
    for (const auto &r : rows) EXPECT_EQ(paths_name_same_file(r.first, r.second), r.same) << r.first << " " << r.second;
}

// The caller supplies the newline; the exact text shows that none is added and that the second
// call keeps the first line. The last check wants a missing folder reported, not created.
TEST_F(HostFiles, LinesAreAppendedWhole) {
    const std::string log = file("log.jsonl");
    ASSERT_TRUE(append_line(log, "{\"a\":1}\n"));
    ASSERT_TRUE(append_line(log, "{\"b\":2}\n"));
    EXPECT_EQ(text_of(log), "{\"a\":1}\n{\"b\":2}\n");
    EXPECT_FALSE(append_line(file("missing/log.jsonl"), "x\n"));
}

TEST_F(HostFiles, AWholeFileIsReadAndAFolderRefused) {
    // The length is given because the text holds a NUL: built from the literal alone, the string
    // would end after 5 of its 7 bytes.
    write_text(file("w.bin"), std::string("ab\r\n\x1a\0z", 7));
    unsigned char buffer[16] = {};
    EXPECT_EQ(read_whole_file(file("w.bin").c_str(), buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 7), std::string("ab\r\n\x1a\0z", 7));
    // A file larger than the buffer is no error. The result 3 is also what a file of exactly 3
    // bytes would give, so a caller who must notice a cut has to offer more room than it accepts.
    EXPECT_EQ(read_whole_file(file("w.bin").c_str(), buffer, 3), 3) << "at most the capacity";
    EXPECT_EQ(read_whole_file(file("none").c_str(), buffer, sizeof buffer), -1);
    // Cleared so that the check below sees the folder's error and not one left by the missing file
    // before it.
    errno = 0;
    EXPECT_EQ(read_whole_file(folder.string().c_str(), buffer, sizeof buffer), -1);
    EXPECT_TRUE(errno == EISDIR || errno == EACCES) << errno; // Windows refuses a folder's open itself
}

// The random name keeps the test apart from other runs on the same machine. Both holders live in
// one process, so the lock must refuse a second ServerLock there too, not just another process.
TEST(HostServerLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    std::random_device random;
    const std::string name = "test-" + std::to_string(random());
    ServerLock first, second;
    std::string why;
    ASSERT_EQ(server_lock_take(&first, name, &why), LockOutcome::TAKEN) << why;
    EXPECT_EQ(server_lock_take(&second, name, &why), LockOutcome::IN_USE);
    server_lock_release(&first);
    EXPECT_EQ(server_lock_take(&second, name, &why), LockOutcome::TAKEN) << why;
    server_lock_release(&second);
    // first was released above and can be used again. The slash must give FAILED and not IN_USE,
    // which would mean that another holder exists.
    EXPECT_EQ(server_lock_take(&first, "a/b", &why), LockOutcome::FAILED) << "a name that leaves the folder";
}

// Feeds data in at most the given number of pieces and returns the digest in lower-case hex. The
// texts for failure contain parentheses, so they can never equal an expected digest.
std::string hex_digest(const std::string &data, size_t pieces) {
    Sha256 *sha = sha256_begin();
    if (sha == nullptr) return "(none)";
    // Rounded up so that no remainder needs a further piece: 56 bytes in 7 pieces go in steps of
    // 8, while 3 bytes give a step of 1 and only 3 pieces. Empty data gives a step of 0, which is
    // harmless because the loop does not run.
    size_t step = pieces > 0 ? (data.size() + pieces - 1) / pieces : data.size();
    for (size_t at = 0; at < data.size(); at += step) sha256_add(sha, data.data() + at, std::min(step, data.size() - at));
    unsigned char digest[SHA256_BYTES];
    if (!sha256_finish(sha, digest)) return "(failed)";
    std::string hex;
    char two[3];
    for (unsigned char b : digest) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

TEST(HostSha256, GivesTheStandardsDigests) {
    // FIPS 180-2's examples, whole and in pieces.
    const struct {
        std::string data;
        const char *digest;
    } rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Splitting must not change the digest. The million bytes go in steps of 142858, no multiple
    // of SHA-256's 64-byte block, so a partial block has to be carried from one call to the next.
    for (const auto &r : rows) {
        EXPECT_EQ(hex_digest(r.data, 1), r.digest) << r.data.size() << " bytes";
        EXPECT_EQ(hex_digest(r.data, 7), r.digest) << r.data.size() << " bytes in pieces";
    }
    sha256_drop(sha256_begin()); // one never finished frees what it holds
    // Dropping null must be accepted; there is nothing to compare, so only a crash would fail
    // this.
    sha256_drop(nullptr);
}

} // namespace
