#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/socket.h"
#include "platform/tls.h"

namespace pellux {

// ---- Built-in defaults ------------------------------------------------------------------------
// The one table of them: RunSettings and FtpClient both start from these, and the usage text
// shows them.

inline constexpr std::uint16_t kDefaultPort = 21;
inline constexpr std::int64_t kDefaultCommandDelay = 50;
inline constexpr std::int64_t kDefaultConnectTimeout = 30;
inline constexpr std::int64_t kDefaultDataTimeout = 60;
/// The most one receive takes and the size of one block sent.
inline constexpr std::size_t kBlockSize = 10240;
/// One redraw of the status display per block.
inline constexpr std::int64_t kDefaultStatusInterval = kBlockSize;
inline constexpr std::string_view kDefaultLogName = "pellux.log";
/// Commands sent ahead of their replies: off, so that the dialogue is one command at a time.
inline constexpr bool kDefaultPipeline = false;
/// Sessions a get or put list run uses: one, so that the dialogue is one session's.
inline constexpr std::uint32_t kDefaultParallel = 1;
/// The most sessions /parallel takes: more mostly meets a server's limit per client.
inline constexpr std::uint32_t kParallelMax = 16;
/// Seconds of silence on the control connection before keepalive probes go out: well inside
/// the idle limit of common NAT boxes.
inline constexpr int kControlKeepAliveIdle = 60;
/// Seconds before the first retry of /retry:<count> without a wait of its own.
inline constexpr std::int64_t kDefaultRetryWait = 5;
/// The wait between retries stops doubling at this multiple of the first one.
inline constexpr std::int64_t kRetryWaitCeiling = 8;

/// How often and after what waits a command that failed for a passing reason is tried again.
struct RetryPolicy {
  std::uint32_t count = 0;  ///< retries after the first attempt; 0 retries nothing
  std::int64_t firstWait = kDefaultRetryWait;  ///< seconds before the first retry
  /// Seconds before retry `attempt` (1 for the first): the first wait doubled per retry,
  /// at most kRetryWaitCeiling times the first.
  std::int64_t waitBefore(std::uint32_t attempt) const;
};

/// The switches the client reads itself: set at start, turned by batch commands while the run
/// goes on. Below the client, so that the switch table can name their fields.
struct ClientSwitches {
  bool statusDisplay = true;
  /// EPSV and EPRT on an IPv4 session too (IPv6 sessions always use them).
  bool epsv = false;
  /// The queries of a transfer whose replies decide nothing about what is sent next go out
  /// together.
  bool pipeline = kDefaultPipeline;
  /// Each binary transfer is compared with the hash the server computes of its copy.
  bool verify = false;

  bool operator==(const ClientSwitches&) const = default;
};

/// The process-wide switches and start-up values. Built-in defaults, then the PELLUX_
/// environment, then the options; the switches change again through batch commands.
struct RunSettings {
  // Switches read and changed during the run.
  bool passive = true;
  bool restart = true;
  bool update = false;
  bool chkdate = false;
  bool tmstamp = true;
  bool utcstamp = false;
  /// Tree commands also remove what the target has and the source lacks.
  bool prune = false;
  /// Tree commands list the steps they would take and change nothing.
  bool preview = false;
  bool binary = true;
  bool logging = false;
  std::uint16_t defaultPort = kDefaultPort;
  /// PELLUX_REMOTEPORT was set: its port then wins over the scheme's own (990 for ftps://).
  bool defaultPortFromEnvironment = false;
  std::int64_t statusInterval = kDefaultStatusInterval;

  // Start-up values, copied into the FtpClient once.
  bool statusDisplay = true;
  std::int64_t commandDelay = kDefaultCommandDelay;
  std::int64_t connectTimeout = kDefaultConnectTimeout;
  std::int64_t dataTimeout = kDefaultDataTimeout;
  std::optional<std::string> failureFile;
  /// /ipv4, /ipv6 (the last one given), else PELLUX_IPV4 or PELLUX_IPV6.
  platform::FamilyChoice families = platform::FamilyChoice::Any;
  /// The epsv switch's start value (PELLUX_EPSV); the client keeps the one in effect.
  bool epsv = false;
  /// What a TLS session checks the server's certificate against.
  platform::TlsTrust tlsTrust;

  // Unattended runs; none of them changes a run while unset.
  RetryPolicy retry;
  std::optional<std::string> reportFile;  ///< the JSON report written at the end of the run
  bool strict = false;                    ///< a run with any failure ends with exit code 4
  /// The pipeline switch's start value (PELLUX_PIPELINE); the client keeps the one in effect.
  bool pipeline = kDefaultPipeline;
  /// The verify switch's start value (PELLUX_VERIFY); the client keeps the one in effect.
  bool verify = false;
  /// get and put write under a temporary name and rename it onto the real one when complete.
  bool atomic = false;
  /// Sessions of a get or put list run (/parallel, PELLUX_PARALLEL), 1 to kParallelMax.
  std::uint32_t parallel = kDefaultParallel;
  /// Bytes per second all the data connections of the run move together (/limit,
  /// PELLUX_LIMIT); 0 for no limit.
  std::uint64_t limit = 0;
  /// The netrc file to take the login from (/netrc, PELLUX_NETRC); empty for the default one.
  std::optional<std::string> netrcFile;
};

}  // namespace pellux
