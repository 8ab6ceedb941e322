#pragma once
// The IPv4 address conversions every build shares. sockaddr_in, htons and ntohs come from the
// build's socket header (BSD or Windows Sockets): include that before this one.
#include <optional>

#include "platform/socket.h"

namespace pellux::platform::shared {

inline sockaddr_in toSockaddr(Ipv4Endpoint endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = endpoint.address;
  address.sin_port = htons(endpoint.port);
  return address;
}

inline Ipv4Endpoint fromSockaddr(const sockaddr_in& address) {
  return {address.sin_addr.s_addr, ntohs(address.sin_port)};
}

/// getsockname or getpeername into an IPv4 endpoint; Length is the build's address-length type.
template <typename Length, typename Handle, typename NameCall>
std::optional<Ipv4Endpoint> endpointOf(Handle socket, NameCall call) {
  sockaddr_in address{};
  Length length = sizeof address;
  if (call(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  if (address.sin_family != AF_INET) return std::nullopt;
  return fromSockaddr(address);
}

}  // namespace pellux::platform::shared
