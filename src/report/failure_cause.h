#pragma once
#include <cstdint>
#include <string>

namespace pellux {

/// Why an operation failed. The numbers are written nowhere but they are fixed; 13 is unused.
enum class FailureCause : int {
  NoFailure = 0,
  UnspecifiedFailure = 1,
  SocketFailure = 2,
  ServerReplyFailure = 3,
  CommandReturnCode = 4,
  ShellUnavailable = 5,
  HostLookupFailure = 6,
  HostTimeout = 7,
  HostConnectFailure = 8,
  LocalOpenFailure = 9,
  LocalReadFailure = 10,
  LocalWriteFailure = 11,
  LocalSeekFailure = 12,
  ReturnCode = 14,
  CreatePathFailure = 15,
  DeleteFileFailure = 16,
  RemoveDirectoryFailure = 17,
  RenameFileFailure = 18,
  BadCommandSyntax = 19,
  IncompleteTransfer = 20,
  TlsFailure = 21,    ///< a TLS handshake, certificate check or TLS stream failed
  HashMismatch = 22,  ///< the bytes moved differ from the server's copy by its hash
};

/// The text after "Execution failed: " for a cause and its detail (the detail printed
/// unsigned, so -1 reads 4294967295). Causes 9 to 12 give two lines: the second is the
/// system's text for the detail, separated by "\n". Unknown values give "unspecified error".
/// IncompleteTransfer is written with incompleteTransferText instead.
std::string causeText(int cause, std::int32_t detail);
inline std::string causeText(FailureCause cause, std::int32_t detail) {
  return causeText(static_cast<int>(cause), detail);
}

/// "incomplete transfer (bytes expected = N, received = M)".
std::string incompleteTransferText(std::uint64_t expected, std::uint64_t received);

}  // namespace pellux
