#include "report/failure_cause.h"

#include <string_view>

#include "platform/platform.h"
#include "report/messages.h"

namespace pellux {
namespace {

namespace text = report_text;

enum class DetailForm { None, Number, NumberInParentheses, NumberAndSystemText };

struct CauseRow {
  FailureCause cause;
  std::string_view text;
  DetailForm form;
};

constexpr CauseRow kCauses[] = {
    {FailureCause::NoFailure, text::kCauseNoFailure, DetailForm::None},
    {FailureCause::UnspecifiedFailure, text::kCauseUnspecifiedFailure, DetailForm::None},
    {FailureCause::SocketFailure, text::kCauseSocket, DetailForm::Number},
    {FailureCause::ServerReplyFailure, text::kCauseServerReply, DetailForm::NumberInParentheses},
    {FailureCause::CommandReturnCode, text::kCauseCommandReturnCode, DetailForm::Number},
    {FailureCause::ShellUnavailable, text::kCauseShellUnavailable, DetailForm::None},
    {FailureCause::HostLookupFailure, text::kCauseHostLookup, DetailForm::None},
    {FailureCause::HostTimeout, text::kCauseHostTimeout, DetailForm::None},
    {FailureCause::HostConnectFailure, text::kCauseHostConnect, DetailForm::None},
    {FailureCause::LocalOpenFailure, text::kCauseLocalOpen, DetailForm::NumberAndSystemText},
    {FailureCause::LocalReadFailure, text::kCauseLocalRead, DetailForm::NumberAndSystemText},
    {FailureCause::LocalWriteFailure, text::kCauseLocalWrite, DetailForm::NumberAndSystemText},
    {FailureCause::LocalSeekFailure, text::kCauseLocalSeek, DetailForm::NumberAndSystemText},
    {FailureCause::ReturnCode, text::kCauseReturnCode, DetailForm::Number},
    {FailureCause::CreatePathFailure, text::kCauseCreatePath, DetailForm::Number},
    {FailureCause::DeleteFileFailure, text::kCauseDeleteFile, DetailForm::Number},
    {FailureCause::RemoveDirectoryFailure, text::kCauseRemoveDirectory, DetailForm::Number},
    {FailureCause::RenameFileFailure, text::kCauseRenameFile, DetailForm::Number},
    {FailureCause::BadCommandSyntax, text::kCauseBadSyntax, DetailForm::None},
    {FailureCause::TlsFailure, text::kCauseTls, DetailForm::None},
    {FailureCause::HashMismatch, text::kCauseHashMismatch, DetailForm::None},
    // IncompleteTransfer is absent: its two sizes do not fit one detail.
};

}  // namespace

std::string causeText(int cause, std::int32_t detail) {
  for (const CauseRow& row : kCauses) {
    if (static_cast<int>(row.cause) != cause) continue;
    std::string out(row.text);
    if (row.form == DetailForm::None) return out;
    out += std::to_string(static_cast<std::uint32_t>(detail));
    if (row.form == DetailForm::NumberInParentheses) out += text::kCauseClose;
    if (row.form == DetailForm::NumberAndSystemText) {
      // The signed detail goes to errorText as it is. For LocalOpenFailure with detail 2, the
      // first line is "local file open failure (errno = 2)" and the system's text follows on the
      // second.
      out += std::string(text::kCauseClose) + "\n" + platform::errorText(detail);
    }
    return out;
  }
  // Reached by numbers that no row holds, such as 13 or 99, and by 20, whose sizes need
  // incompleteTransferText.
  return std::string(text::kCauseUnknown);
}

std::string incompleteTransferText(std::uint64_t expected, std::uint64_t received) {
  return std::string(text::kCauseIncompleteExpected) + std::to_string(expected) +
         std::string(text::kCauseIncompleteReceived) + std::to_string(received) +
         std::string(text::kCauseClose);
}

}  // namespace pellux
