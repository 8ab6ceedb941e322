#pragma once
// Fault-injection runs of the built program against the scripted server: the fixed parts of
// the console and the log, a run that measures its wall time, and SHA-256 for comparing files.
#include <array>
#include <chrono>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "handlers_e2e.h"
#include "support/scripted_ftp_server.h"

namespace pellux::test {

using Lines = std::vector<std::string>;

inline const std::string kBanner = "\nPellux v0.96 - FTP batch command utility.\n\n";
inline const std::string kLoginLines =
    "Connecting to host 127.0.0.1 on port PORT... Done\n"
    "Logging in as u... Done\n";
inline const std::string kReady =
    "\nReady for operations at:\n\nftp://u:[password]@127.0.0.1:PORT/\n\n";
/// Everything before the first command, without and with /ilog:session.log.
inline const std::string kOpening = kBanner + kLoginLines + kReady;
inline const std::string kLoggedOpening =
    kBanner + "Logging to session.log successfully initiated.\n" + kLoginLines + kReady;
inline const std::string kLogout = "Logging out... Done\n\n";
inline const std::string kSeparatorLine(60, '-');
inline const std::string kLogOpening =
    "[*] - Log begginning for URL:\n"
    "ftp://u:[password]@127.0.0.1:PORT/\n" +
    kSeparatorLine +
    "\n"
    "[*] - Logging in to server.\n"
    "Login successful.\n" +
    kSeparatorLine + "\n";
inline const std::string kLogClosing = "[*] - End of session.\n" + kSeparatorLine + "\n";
inline const std::string kSuccessful = "Command execution successful.\n";
/// The abort handler's words on the console.
inline const std::string kUserAbort = "\n\nUser abort.\n\n";

/// One command's block in the log: its entry, its outcome lines and the separator.
inline std::string logCommand(const std::string& rendered, const std::string& outcome) {
  return "[*] - Executing command:\n\"" + rendered + "\"\n" + outcome + kSeparatorLine + "\n";
}

/// A count as the console writes it: digits in groups of three, separated by ",".
inline std::string formatGrouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

/// The detail of a socket failure after the peer closed or fell silent is whatever error number the
/// system last left (nothing failed at the socket level), so it is masked.
inline std::string maskSocketErrors(const std::string& text) {
  static const std::regex code("(socket error encountered; error code = )[0-9]+");
  return std::regex_replace(text, code, "$1*");
}

inline std::string socketFailure(const std::string& further = "") {
  return "Execution failed: socket error encountered; error code = *\n" + further;
}

/// SHA-256 of the bytes, in lower-case hex: files are compared by digest, as a user would.
inline std::string sha256(const std::string& bytes) {
  static constexpr std::array<std::uint32_t, 64> k = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string message = bytes;
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  message += static_cast<char>(0x80);
  while (message.size() % 64 != 56) message += '\0';
  for (int shift = 56; shift >= 0; shift -= 8) message += static_cast<char>((bits >> shift) & 0xff);
  const auto rotate = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
      for (int j = 0; j < 4; ++j) {
        w[i] = (w[i] << 8) | static_cast<unsigned char>(message[block + 4 * i + j]);
      }
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<std::uint32_t, 8> v = h;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t s1 = rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25);
      const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const std::uint32_t t1 = v[7] + s1 + choice + k[i] + w[i];
      const std::uint32_t s0 = rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22);
      const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      v = {t1 + s0 + majority, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i) h[i] += v[i];
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digest;
  for (const std::uint32_t word : h) {
    for (int shift = 28; shift >= 0; shift -= 4) digest += kHex[(word >> shift) & 0xf];
  }
  return digest;
}

struct TimedRun {
  RunResult result;
  double seconds = 0;
};

class FaultRun : public PelluxRun {
 protected:
  std::string url() const { return server.url("u", "p", ""); }
  std::string masked(const RunResult& result) const {
    return maskRun(result.output, server.port());
  }
  std::string maskedLog() const { return maskRun(readFile(path("session.log")), server.port()); }
  Lines dialogue() const { return normalisePortArguments(server.transcript()); }
  /// The commands of the last session, without its login and logout.
  Lines lastSession() const {
    Lines session;
    for (const std::string& line : dialogue()) {
      if (line == "USER u") {
        session.clear();
      } else if (line != "PASS p" && line != "PWD" && line != "QUIT") {
        session.push_back(line);
      }
    }
    return session;
  }
  /// The program run to its end, with its wall time.
  TimedRun timedRun(std::vector<std::string> arguments,
                    std::vector<std::pair<std::string, std::string>> environment = {}) {
    const auto start = std::chrono::steady_clock::now();
    TimedRun run{runPellux(std::move(arguments), std::move(environment))};
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
  }

  /// A second run of "get:name" with restart on: it resumes behind the `partial` bytes already
  /// there, asks only for the rest, and leaves the file identical to `content`.
  void expectResumedDownload(const std::string& name, const std::string& content,
                             std::size_t partial) {
    const RunResult second = runPellux({url(), "/get:" + name});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(masked(second), kOpening + "[1] \"get:" + name + "\"\n" +
                                  "Setting binary transfer mode... Done\n"
                                  "Retrieving file size... Done (" +
                                  formatGrouped(content.size()) + " bytes)\n" +
                                  "Connecting data socket in passive mode... Done\n"
                                  "Downloading binary file \"" +
                                  name + "\" from server.\n" +
                                  "Setting restart marker... Done\n"
                                  "Transfer complete - " +
                                  formatGrouped(content.size() - partial) +
                                  " bytes in * seconds (* bytes/sec).\n"
                                  "Getting last modification date & time... Done\n" +
                                  kLogout);
    EXPECT_EQ(lastSession(),
              (Lines{"TYPE I", "SIZE " + name, "PASV", "REST " + std::to_string(partial),
                     "RETR " + name, "MDTM " + name}));
    EXPECT_EQ(sha256(readFile(path(name))), sha256(content));
  }

  ScriptedFtpServer server;
};

}  // namespace pellux::test
