#include "report/failure.h"

#include "report/messages.h"

namespace pellux {

namespace text = report_text;

Failure recast(const Failure& failure, FailureCause cause, std::int32_t detail, bool systemText) {
  Failure recasted = failure;
  recasted.cause = cause;
  recasted.detail = detail;
  recasted.systemText = systemText;
  return recasted;
}

std::string_view transportText(Transport transport) {
  switch (transport) {
    case Transport::Closed:
      return text::kConnectionClosed;
    case Transport::Reset:
      return text::kConnectionReset;
    case Transport::TimedOut:
      return text::kNoReplyInTime;
    case Transport::Intact:
    case Transport::Closing:
    case Transport::Broken:
      break;
  }
  return {};
}

std::string failureText(const Failure& failure) {
  std::string line = causeText(failure.cause, failure.detail);
  const std::string_view named = transportText(failure.transport);
  // "host timed out" says it already.
  if (named.empty() || failure.cause == FailureCause::HostTimeout) return line;
  // The system's text of a local failure comes on its own line: the name goes on the first.
  const std::size_t end = line.find('\n');
  std::string namedPart =
      std::string(text::kNamedOpen) + std::string(named) + std::string(text::kCauseClose);
  if (end == std::string::npos) return line + namedPart;
  return line.insert(end, namedPart);
}

}  // namespace pellux
