#pragma once
// Reading a host-table lookup, for the Windows and OS/2 builds, which resolve names with
// gethostbyname. hostent and AF_INET come from the build's socket header: include that first.
#include <cstdint>
#include <cstring>
#include <optional>

namespace pellux::platform::shared {

/// The first IPv4 address of a gethostbyname result, in network byte order.
inline std::optional<std::uint32_t> firstIpv4Address(const hostent* host) {
  if (host == nullptr || host->h_addrtype != AF_INET || host->h_addr_list[0] == nullptr) {
    return std::nullopt;
  }
  std::uint32_t address = 0;
  std::memcpy(&address, host->h_addr_list[0], sizeof address);
  return address;
}

}  // namespace pellux::platform::shared
