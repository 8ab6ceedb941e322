#pragma once
// What a client is told before it connects and what the server has shown about itself; with the
// switches the batch turns while it runs (ClientSwitches, core/settings.h), three values, each
// copied whole, so that a further session of the run cannot miss one of their fields.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "ftp/bandwidth_limit.h"
#include "ftp/features.h"
#include "platform/socket.h"
#include "platform/tls.h"

namespace pellux {

/// Where the session connects, as whom, and how long it waits. Set by the session set-up.
struct ClientSettings {
  std::string host;
  std::uint16_t port = kDefaultPort;
  std::string user;
  std::string password;
  std::optional<std::string> account = std::nullopt;
  platform::FamilyChoice addressFamilies = platform::FamilyChoice::Any;
  /// TLS from the URL's scheme, and what the server's certificate is checked against.
  platform::TlsMode tlsMode = platform::TlsMode::None;
  platform::TlsTrust tlsTrust = {};
  std::int64_t commandDelay = kDefaultCommandDelay;  ///< milliseconds after each command sent
  std::uint32_t connectTimeout = kDefaultConnectTimeout;
  std::uint32_t dataTimeout = kDefaultDataTimeout;
  std::int64_t statusInterval = kDefaultStatusInterval;
  /// The limit every session of the run shares; none when null.
  std::shared_ptr<BandwidthLimit> bandwidthLimit = nullptr;

  bool operator==(const ClientSettings&) const = default;
};

/// What the server has shown about itself. It outlives a reconnection and goes to further
/// sessions: they talk to the same server.
struct ServerFacts {
  /// EPSV or EPRT answered with 500 or 502: an IPv4 session keeps to PASV and PORT.
  bool extendedRefused = false;
  /// The SIZE after an upload answered with 500 or 502: uploads are not checked.
  bool storedSizeRefused = false;
  /// What the FEAT reply offered, once asked (nothing when the server refused FEAT).
  std::optional<Features> features;
  /// The X commands found by trying them on a server whose FEAT named no hash, once tried.
  std::optional<HashOffers> probedHashes;

  bool operator==(const ServerFacts&) const = default;
};

}  // namespace pellux
