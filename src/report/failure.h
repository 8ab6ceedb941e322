#pragma once
// A failure as one value: what failed, its detail, and what it did to the control connection.
// The operation that failed makes it whole at that moment, so that nothing read later (a newer
// reply, an error number another call left) can change what it says.
#include <cstdint>
#include <string>
#include <string_view>

#include "report/failure_cause.h"

namespace pellux {

/// What the failure tells about the control connection: the fact the retry rules judge.
enum class Transport : std::uint8_t {
  Intact,    ///< a refusal, a local failure: the connection carries on
  Closing,   ///< the server said it is closing it (421)
  Closed,    ///< the server closed it (end of stream, or a broken pipe)
  Reset,     ///< the server reset it
  Broken,    ///< another socket error on it
  TimedOut,  ///< its reply did not come in time
};

struct Failure {
  FailureCause cause = FailureCause::NoFailure;
  /// The system's error number or the reply code, as the cause has it; never a leftover.
  std::int32_t detail = 0;
  /// The system's text for the detail belongs to what the user is told.
  bool systemText = false;
  /// A TLS data stream broke off; detail is then the server's closing reply.
  bool dataStream = false;
  Transport transport = Transport::Intact;
  /// The server's reply the failure came with (a refusal, a TLS data stream's closing reply);
  /// 0 when none. A handler's own cause keeps it, so that a 425 is judged a 425.
  std::uint16_t reply = 0;

  explicit operator bool() const { return cause != FailureCause::NoFailure; }
};

/// The same failure under another cause and detail (a handler's own, say), keeping what it did
/// to the control connection.
Failure recast(const Failure& failure, FailureCause cause, std::int32_t detail,
               bool systemText = false);

/// The words for what happened to the connection; empty while it is intact, when the 421 of
/// the cause's detail says it, or for a socket error of no kind told apart.
std::string_view transportText(Transport transport);

/// The text after "Execution failed: ": the cause's text with its detail, and the connection's
/// fate named behind it ("socket error encountered; error code = 104 (connection reset by the
/// server)") unless the cause is the time-out itself.
std::string failureText(const Failure& failure);

}  // namespace pellux
