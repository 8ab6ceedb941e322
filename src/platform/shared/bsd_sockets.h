#pragma once
// What the BSD socket code Linux and OS/2 share (bsd_sockets.cpp) needs from each build's own
// file besides lastSocketError().

namespace pellux::platform::shared {

/// True when a socket error number means a signal interrupted the call.
bool isSocketInterrupted(int error);
/// Marks a new descriptor so that no child of ours (a loccmd) inherits it; where the build
/// starts no such children, it does nothing.
void keepFromChildren(int fd);

}  // namespace pellux::platform::shared
