// Transfers against a real server: vsftpd on 127.0.0.1 with a private root.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ftp/ftp_client.h"
#include "portable/report/capture.h"
#include "support/vsftpd_server.h"
#include "unit/ftp/transfer_fixture.h"
#include "unit/platform/temp_dir.h"

namespace pellux {
namespace {

using Lines = std::vector<std::string>;
using test::binaryContent;

constexpr std::size_t kTenMiB = 10 * 1024 * 1024;

// Binary mode keeps CR bytes, so line ends can be compared as stored. A file that cannot be opened
// reads as an empty string, which then fails the comparison with the expected content.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An existing file is replaced. The temporary stream is destroyed at the end of the statement, so
// the content is flushed and the file closed before the client or the server opens it.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Only LF separates lines, so a CR would stay at the end of its line. Empty text gives no lines,
// and a last line without LF still counts.
Lines splitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

enum class Mode { Passive, Active };

class VsftpdTransferTest : public ::testing::Test {
 protected:
  // Derived fixtures override this to pass extra server settings to the same start(). A fatal
  // failure in start() makes GoogleTest skip the test body, so tests can use server and client
  // without checking them.
  void SetUp() override { start({}); }

  void start(std::vector<std::string> extraConfig) {
    ASSERT_TRUE(test::VsftpdServer::available()) << "vsftpd is not installed";
    server = std::make_unique<test::VsftpdServer>(
        test::VsftpdServer::Options{std::move(extraConfig), std::chrono::milliseconds(5000)});
    ASSERT_TRUE(server->running()) << server->error();
    client = std::make_unique<FtpClient>();
    // The server must be running by now, because its port is read from the running instance.
    client->configure({.host = "127.0.0.1",
                       .port = server->port(),
                       .user = "anonymous",
                       .password = "pellux",
                       .commandDelay = 0,
                       .connectTimeout = 10,
                       .dataTimeout = 10});
    client->setSwitch(&ClientSwitches::statusDisplay, false);
    // This capture ends with start(), so the login output does not mix with what a test captures
    // for itself.
    test::CoutCapture quiet;
    ASSERT_TRUE(client->login());
  }

  // A data connection serves one transfer, so the tests call this, or one of the two client calls
  // directly, before each store, retrieve or listing.
  bool open(Mode mode) {
    return mode == Mode::Passive ? client->openPassive() : client->openActive();
  }
  // The path of a server file on the local disk. Tests prepare and inspect the server's side
  // through it, without going through FTP.
  std::string remote(const std::string& name) const { return server->root() + "/" + name; }

  // Members are destroyed in reverse order: the client goes first, while the server still exists,
  // and the scratch directory last.
  test::TempDir dir;
  std::unique_ptr<test::VsftpdServer> server;
  std::unique_ptr<FtpClient> client;
};

TEST_F(VsftpdTransferTest, TenMiBBothWaysInPassiveAndActiveModeArriveByteIdentical) {
  const std::string content = binaryContent(kTenMiB);
  const std::string local = dir.write("random.bin", content);
  test::CoutCapture out;
  // After login the type is still ASCII, which may rewrite line ends. Byte-identical results need
  // the binary type first.
  ASSERT_TRUE(client->setType(true));
  for (const Mode mode : {Mode::Passive, Mode::Active}) {
    const std::string name = mode == Mode::Passive ? "passive.bin" : "active.bin";
    SCOPED_TRACE(name);
    ASSERT_TRUE(open(mode));
    ASSERT_TRUE(client->storeFile(local, name, 0, false));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 10 MiB each.
    EXPECT_TRUE(readFile(remote(name)) == content) << "upload differs";
    ASSERT_TRUE(open(mode));
    // The download gets a name of its own, so it cannot be confused with the local source file.
    ASSERT_TRUE(client->retrieveFile(name, dir.file("back-" + name), 0, false, kTenMiB));
    EXPECT_TRUE(readFile(dir.file("back-" + name)) == content) << "download differs";
  }
  EXPECT_NE(out.text().find("Waiting for data connection... Done\n"), std::string::npos);
  // 10 * 1024 * 1024 is 10,485,760. The search covers the output of all four transfers, so one
  // matching line is enough.
  EXPECT_NE(out.text().find("Transfer complete - 10,485,760 bytes"), std::string::npos);
}

TEST_F(VsftpdTransferTest, RestartResumesAHalfDownloadedAndAHalfUploadedFile) {
  const std::string content = binaryContent(kTenMiB);
  // 5,242,880 + 123 = 5,243,003, an offset that is not on a power-of-two block boundary. The part
  // still to be moved is 5,242,757 bytes.
  const std::size_t half = kTenMiB / 2 + 123;
  writeFile(remote("down.bin"), content);
  const std::string partialLocal = dir.write("down.bin", content.substr(0, half));
  writeFile(remote("up.bin"), content.substr(0, half));
  const std::string wholeLocal = dir.write("up.bin", content);
  test::CoutCapture out;
  ASSERT_TRUE(client->setType(true));
  ASSERT_TRUE(client->openPassive());
  // The local file already holds exactly the first half bytes. It ends up equal to the content
  // only if the server sends from that offset and the client writes after what is there.
  ASSERT_TRUE(client->retrieveFile("down.bin", partialLocal, half, false, kTenMiB));
  EXPECT_TRUE(readFile(partialLocal) == content);
  ASSERT_TRUE(client->openPassive());
  // Here the local file is whole and the remote one partial, so the client has to skip the first
  // half bytes of its source.
  ASSERT_TRUE(client->storeFile(wholeLocal, "up.bin", half, false));
  EXPECT_TRUE(readFile(remote("up.bin")) == content);
  // The reported count covers only the bytes moved after the restart, not the file size. Download
  // and upload move the same number, so either line satisfies this.
  EXPECT_NE(out.text().find("Transfer complete - " + formatCount(kTenMiB - half) + " bytes"),
            std::string::npos)
      << out.text();
}

TEST_F(VsftpdTransferTest, AppendAddsToTheRemoteFile) {
  writeFile(remote("log.txt"), "first line\n");
  const std::string local = dir.write("more.txt", "second line\n");
  test::CoutCapture out;
  ASSERT_TRUE(client->setType(true));
  ASSERT_TRUE(client->openPassive());
  // The last argument selects appending. The offset stays 0 because the whole local file is to be
  // sent, whatever the remote file already holds.
  ASSERT_TRUE(client->storeFile(local, "log.txt", 0, true));
  EXPECT_EQ(readFile(remote("log.txt")), "first line\nsecond line\n");
}

TEST_F(VsftpdTransferTest, ListAndNlstAreStoredWithLfLineEnds) {
  writeFile(remote("a.txt"), "a");
  writeFile(remote("b.txt"), "b");
  writeFile(remote("c.bin"), "c");
  std::filesystem::create_directory(remote("sub"));
  test::CoutCapture out;
  ASSERT_TRUE(client->setType(true));
  ASSERT_TRUE(client->openPassive());
  // With true only names are stored, with false the long form. std::nullopt lists the whole
  // directory, while a mask such as *.txt leaves out c.bin and sub.
  ASSERT_TRUE(client->retrieveListing(std::nullopt, dir.file("names.txt"), true));
  ASSERT_TRUE(client->openActive());
  ASSERT_TRUE(client->retrieveListing("*.txt", dir.file("masked.txt"), true));
  ASSERT_TRUE(client->openPassive());
  ASSERT_TRUE(client->retrieveListing(std::nullopt, dir.file("long.txt"), false));

  Lines names = splitLines(dir.read("names.txt"));
  // Sorting makes the comparison independent of the order in which the server sends the names.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Lines{"a.txt", "b.txt", "c.bin", "sub"}));
  Lines masked = splitLines(dir.read("masked.txt"));
  std::sort(masked.begin(), masked.end());
  EXPECT_EQ(masked, (Lines{"a.txt", "b.txt"}));
  const std::string listing = dir.read("long.txt");
  EXPECT_EQ(listing.find('\r'), std::string::npos) << "CR LF became LF";
  const Lines lines = splitLines(listing);
  // This must be fatal, because back() on an empty vector below is undefined.
  ASSERT_EQ(lines.size(), 4u) << listing;
  // The long listing is not sorted here, so this relies on the server listing by name, which puts
  // sub after a.txt, b.txt and c.bin. The leading d marks a directory.
  EXPECT_TRUE(lines.back().ends_with(" sub")) << lines.back();
  EXPECT_EQ(lines.back().front(), 'd');
}

class VsftpdAsciiTest : public VsftpdTransferTest {
 protected:
  // By default vsftpd accepts the ASCII type but transfers the bytes unconverted, so both
  // directions have to be enabled for conversion to take place.
  void SetUp() override { start({"ascii_upload_enable=YES", "ascii_download_enable=YES"}); }
};

TEST_F(VsftpdAsciiTest, AsciiTransfersOfLfAndCrLfLinesComeBackWithLocalLineEnds) {
  // Many blocks' worth of lines, some ending in LF and some in CR LF.
  std::string text;
  std::string lfOnly;
  for (int i = 0; text.size() < 100000; ++i) {
    const std::string body = "line " + std::to_string(i) + std::string(i % 37, '.');
    text += body + (i % 3 == 0 ? "\r\n" : "\n");
    lfOnly += body + "\n";
  }
  const std::string local = dir.write("text.txt", text);
  test::CoutCapture out;
  // No setType call here: the test depends on ASCII being the type after login.
  ASSERT_FALSE(client->binaryType());
  ASSERT_TRUE(client->openPassive());
  ASSERT_TRUE(client->storeFile(local, "text.txt", 0, false));
  // The server stores its own line ends: one CR LF on the wire per line, so LF on disk.
  EXPECT_TRUE(readFile(remote("text.txt")) == lfOnly);
  ASSERT_TRUE(client->openActive());
  ASSERT_TRUE(client->retrieveFile("text.txt", dir.file("back.txt"), 0, false));
  EXPECT_TRUE(dir.read("back.txt") == lfOnly);
}

}  // namespace
}  // namespace pellux
