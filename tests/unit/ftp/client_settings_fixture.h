#pragma once
// The settings every test client starts from, and changes to some of them.
#include <cstdint>
#include <utility>

#include "ftp/ftp_client.h"

namespace pellux::test {

/// The test server on 127.0.0.1, no command delay, short time-outs.
inline void configureClient(FtpClient& client, std::uint16_t port) {
  client.configure({.host = "127.0.0.1",
                    .port = port,
                    .user = "u",
                    .password = "p",
                    .commandDelay = 0,
                    .connectTimeout = 5,
                    .dataTimeout = 5});
}

/// Changes some of the client's settings, keeping the others.
template <typename Change>
void changeSettings(FtpClient& client, Change&& change) {
  ClientSettings settings = client.settings();
  change(settings);
  client.configure(std::move(settings));
}

}  // namespace pellux::test
