#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/socket.h"

namespace pellux {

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
  bool binary = true;
  bool logging = false;
  std::uint16_t defaultPort = 21;
  std::int64_t statusInterval = 10240;

  // Start-up values, copied into the FtpClient once.
  bool statusDisplay = true;
  std::int64_t commandDelay = 50;
  std::int64_t connectTimeout = 30;
  std::int64_t dataTimeout = 60;
  std::optional<std::string> failureFile;
  /// /ipv4, /ipv6 (the last one given), else PELLUX_IPV4 or PELLUX_IPV6.
  platform::FamilyChoice families = platform::FamilyChoice::Any;
  /// The epsv switch's start value (PELLUX_EPSV); the client keeps the one in effect.
  bool epsv = false;
};

inline constexpr std::uint16_t kDefaultPort = 21;
inline constexpr std::int64_t kDefaultCommandDelay = 50;
inline constexpr std::int64_t kDefaultConnectTimeout = 30;
inline constexpr std::int64_t kDefaultDataTimeout = 60;
inline constexpr std::int64_t kDefaultStatusInterval = 10240;
inline constexpr const char* kDefaultLogName = "pellux.log";

}  // namespace pellux
