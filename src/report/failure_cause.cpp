#include "report/failure_cause.h"

#include <string_view>

#include "platform/platform.h"
#include "report/messages.h"

namespace pellux {
namespace {

namespace text = report_text;

std::string withDetail(std::string_view prefix, std::int32_t detail) {
  return std::string(prefix) + std::to_string(static_cast<std::uint32_t>(detail));
}

// Causes 9 to 12: the number in parentheses, then the system's text on a line of its own.
std::string withSystemText(std::string_view prefix, std::int32_t detail) {
  return withDetail(prefix, detail) + std::string(text::kCauseClose) + "\n" +
         platform::errorText(detail);
}

}  // namespace

std::string causeText(int cause, std::int32_t detail) {
  switch (static_cast<FailureCause>(cause)) {
    case FailureCause::NoFailure: return std::string(text::kCauseNoFailure);
    case FailureCause::UnspecifiedFailure: return std::string(text::kCauseUnspecifiedFailure);
    case FailureCause::SocketFailure: return withDetail(text::kCauseSocket, detail);
    case FailureCause::ServerReplyFailure:
      return withDetail(text::kCauseServerReply, detail) + std::string(text::kCauseClose);
    case FailureCause::CommandReturnCode:
      return withDetail(text::kCauseCommandReturnCode, detail);
    case FailureCause::ShellUnavailable: return std::string(text::kCauseShellUnavailable);
    case FailureCause::HostLookupFailure: return std::string(text::kCauseHostLookup);
    case FailureCause::HostTimeout: return std::string(text::kCauseHostTimeout);
    case FailureCause::HostConnectFailure: return std::string(text::kCauseHostConnect);
    case FailureCause::LocalOpenFailure: return withSystemText(text::kCauseLocalOpen, detail);
    case FailureCause::LocalReadFailure: return withSystemText(text::kCauseLocalRead, detail);
    case FailureCause::LocalWriteFailure: return withSystemText(text::kCauseLocalWrite, detail);
    case FailureCause::LocalSeekFailure: return withSystemText(text::kCauseLocalSeek, detail);
    case FailureCause::ReturnCode: return withDetail(text::kCauseReturnCode, detail);
    case FailureCause::CreatePathFailure: return withDetail(text::kCauseCreatePath, detail);
    case FailureCause::DeleteFileFailure: return withDetail(text::kCauseDeleteFile, detail);
    case FailureCause::RemoveDirectoryFailure:
      return withDetail(text::kCauseRemoveDirectory, detail);
    case FailureCause::RenameFileFailure: return withDetail(text::kCauseRenameFile, detail);
    case FailureCause::BadCommandSyntax: return std::string(text::kCauseBadSyntax);
    // IncompleteTransfer carries two sizes that one detail cannot hold.
    case FailureCause::IncompleteTransfer: break;
  }
  return std::string(text::kCauseUnknown);
}

std::string incompleteTransferText(std::uint64_t expected, std::uint64_t received) {
  return std::string(text::kCauseIncompleteExpected) + std::to_string(expected) +
         std::string(text::kCauseIncompleteReceived) + std::to_string(received) +
         std::string(text::kCauseClose);
}

}  // namespace pellux
