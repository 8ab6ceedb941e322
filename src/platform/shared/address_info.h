#pragma once
// Address look-ups through getaddrinfo and getnameinfo, for the builds whose socket interface
// has them (Linux, Windows Sockets 2). addrinfo and its calls come from the build's socket
// header: include that, and sockaddr.h, first.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/endpoint.h"
#include "platform/socket.h"

namespace pellux::platform::shared {

/// Every address getaddrinfo gives for the text, in its order, without repeats, port 0.
inline std::vector<Endpoint> lookUp(const std::string& text, int family, int flags) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  std::vector<Endpoint> endpoints;
  if (::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return endpoints;
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addr == nullptr) continue;
    auto endpoint = fromSockaddr(entry->ai_addr);
    if (!endpoint) continue;
    endpoint->port = 0;
    if (std::find(endpoints.begin(), endpoints.end(), *endpoint) == endpoints.end()) {
      endpoints.push_back(*endpoint);
    }
  }
  return endpoints;
}

inline std::optional<Endpoint> ipv6Literal(const std::string& text) {
  if (text.find(':') == std::string::npos) return std::nullopt;
  const auto found = lookUp(text, AF_INET6, AI_NUMERICHOST);
  if (found.empty()) return std::nullopt;
  return found.front();
}

inline int familyCode(FamilyChoice families) {
  switch (families) {
    case FamilyChoice::Ipv4Only:
      return AF_INET;
    case FamilyChoice::Ipv6Only:
      return AF_INET6;
    case FamilyChoice::Any:
      break;
  }
  return AF_UNSPEC;
}

inline std::vector<Endpoint> resolve(const std::string& host, FamilyChoice families) {
  if (const auto dotted = parseDottedAddress(host)) return {Endpoint(*dotted, 0)};
  if (const auto literal = ipv6Literal(host)) return {*literal};
  return lookUp(host, familyCode(families), 0);
}

inline std::string numericText(const Endpoint& endpoint) {
  Endpoint bare = endpoint;
  bare.scope = 0;
  bare.port = 0;
  const SocketAddress address = toSockaddr(bare);
  char text[64] = {};
  if (::getnameinfo(address.get(), address.length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) !=
      0) {
    return {};
  }
  return text;
}

}  // namespace pellux::platform::shared
