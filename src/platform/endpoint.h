#pragma once
// Socket addresses of either family, as plain values.
#include <array>
#include <cstdint>

namespace pellux::platform {

enum class AddressFamily { Ipv4, Ipv6 };

/// An IPv4 address in network byte order and a port in host byte order: the numbers a PASV
/// reply or a PORT line carries.
struct Ipv4Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

/// An address of either family and a port in host byte order. The address bytes are in
/// network order; an IPv4 address takes the first four. The scope is an IPv6 zone index
/// (fe80::1%eth0), 0 otherwise.
struct Endpoint {
  AddressFamily family = AddressFamily::Ipv4;
  std::array<std::uint8_t, 16> address{};
  std::uint32_t scope = 0;
  std::uint16_t port = 0;

  Endpoint() = default;
  /// An IPv4 endpoint from an address in network byte order.
  Endpoint(std::uint32_t ipv4Address, std::uint16_t portNumber) : port(portNumber) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&ipv4Address);
    for (int i = 0; i < 4; ++i) address[i] = bytes[i];
  }
  Endpoint(Ipv4Endpoint ipv4) : Endpoint(ipv4.address, ipv4.port) {}  // NOLINT: same value
  static Endpoint ipv6(const std::array<std::uint8_t, 16>& bytes, std::uint16_t portNumber,
                       std::uint32_t zone = 0) {
    Endpoint endpoint;
    endpoint.family = AddressFamily::Ipv6;
    endpoint.address = bytes;
    endpoint.scope = zone;
    endpoint.port = portNumber;
    return endpoint;
  }

  bool isIpv6() const { return family == AddressFamily::Ipv6; }
  /// The IPv4 address in network byte order (meaningful for IPv4 endpoints only).
  std::uint32_t ipv4Address() const {
    std::uint32_t value = 0;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&value);
    for (int i = 0; i < 4; ++i) bytes[i] = address[i];
    return value;
  }
  /// The same host: family, address and zone equal, whatever the ports.
  bool sameHost(const Endpoint& other) const {
    return family == other.family && address == other.address && scope == other.scope;
  }
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

}  // namespace pellux::platform
