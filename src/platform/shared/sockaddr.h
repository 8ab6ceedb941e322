#pragma once
// The socket-address conversions every build shares. sockaddr_in, sockaddr_in6,
// sockaddr_storage, htons and ntohs come from the build's socket header (BSD or Windows
// Sockets 2): include that before this one.
#include <cstring>
#include <optional>

#include "platform/endpoint.h"

namespace pellux::platform::shared {

/// A socket address for the system calls, with its length.
struct SocketAddress {
  sockaddr_storage storage{};
  int length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

inline SocketAddress toSockaddr(const Endpoint& endpoint) {
  SocketAddress result;
  if (endpoint.isIpv6()) {
    auto* address = reinterpret_cast<sockaddr_in6*>(&result.storage);
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(endpoint.port);
    std::memcpy(&address->sin6_addr, endpoint.address.data(), 16);
    address->sin6_scope_id = endpoint.scope;
    result.length = sizeof(sockaddr_in6);
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&result.storage);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = endpoint.ipv4Address();
    address->sin_port = htons(endpoint.port);
    result.length = sizeof(sockaddr_in);
  }
  return result;
}

/// The endpoint of an IPv4 or IPv6 socket address; std::nullopt for any other family.
inline std::optional<Endpoint> fromSockaddr(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    return Endpoint(ipv4->sin_addr.s_addr, ntohs(ipv4->sin_port));
  }
  if (address->sa_family == AF_INET6) {
    const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &ipv6->sin6_addr, 16);
    return Endpoint::ipv6(bytes, ntohs(ipv6->sin6_port), ipv6->sin6_scope_id);
  }
  return std::nullopt;
}

/// getsockname or getpeername into an endpoint; Length is the build's address-length type.
template <typename Length, typename Handle, typename NameCall>
std::optional<Endpoint> endpointOf(Handle socket, NameCall call) {
  sockaddr_storage address{};
  Length length = sizeof address;
  if (call(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return fromSockaddr(reinterpret_cast<const sockaddr*>(&address));
}

}  // namespace pellux::platform::shared
