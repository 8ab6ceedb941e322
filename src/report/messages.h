#pragma once
// The fixed texts of the session log, the failure causes and the transfer counters.
#include <string_view>

namespace pellux::report_text {

// ---- Session log ---------------------------------------------------------------------------
inline constexpr std::string_view kLogBeginning = "Log begginning for URL:";
inline constexpr std::string_view kEndOfSession = "End of session.";
inline constexpr std::string_view kExecutingCommand = "Executing command:";
inline constexpr std::string_view kExecutionFailed = "Execution failed: ";
inline constexpr std::string_view kSeparator =
    "------------------------------------------------------------";
/// Between the time stamp's brackets and the message.
inline constexpr std::string_view kStampOpen = "[";
inline constexpr std::string_view kStampClose = "] - ";

// ---- Failure causes ------------------------------------------------------------------------
inline constexpr std::string_view kCauseNoFailure = "no failure (you shouldn't see this)";
inline constexpr std::string_view kCauseUnspecifiedFailure = "unspecified failure cause";
inline constexpr std::string_view kCauseSocket = "socket error encountered; error code = ";
inline constexpr std::string_view kCauseServerReply = "FTP command failure (server response = ";
inline constexpr std::string_view kCauseCommandReturnCode = "command return code = ";
inline constexpr std::string_view kCauseShellUnavailable = "command shell unavailable";
inline constexpr std::string_view kCauseHostLookup = "host lookup failed";
inline constexpr std::string_view kCauseHostTimeout = "host timed out";
inline constexpr std::string_view kCauseHostConnect = "host connection failed";
inline constexpr std::string_view kCauseLocalOpen = "local file open failure (errno = ";
inline constexpr std::string_view kCauseLocalRead = "local file read failure (errno = ";
inline constexpr std::string_view kCauseLocalWrite = "local file write failure (errno = ";
inline constexpr std::string_view kCauseLocalSeek = "local file seek failure (errno = ";
inline constexpr std::string_view kCauseReturnCode = "return code = ";
inline constexpr std::string_view kCauseCreatePath = "unable to create path; error code = ";
inline constexpr std::string_view kCauseDeleteFile = "unable to delete file; error code = ";
inline constexpr std::string_view kCauseRemoveDirectory =
    "unable to remove directory; error code = ";
inline constexpr std::string_view kCauseRenameFile = "unable to rename file; error code = ";
inline constexpr std::string_view kCauseBadSyntax = "bad command syntax";
/// The TLS library's reason follows on a line of its own.
inline constexpr std::string_view kCauseTls = "TLS failure";
inline constexpr std::string_view kCauseHashMismatch =
    "hash mismatch (the data moved differ from the server's copy)";
inline constexpr std::string_view kCauseUnknown = "unspecified error";
inline constexpr std::string_view kCauseIncompleteExpected =
    "incomplete transfer (bytes expected = ";
inline constexpr std::string_view kCauseIncompleteReceived = ", received = ";
inline constexpr std::string_view kCauseClose = ")";
/// What happened to the control connection, behind the cause: " (connection closed by the
/// server)".
inline constexpr std::string_view kNamedOpen = " (";
inline constexpr std::string_view kConnectionClosed = "connection closed by the server";
inline constexpr std::string_view kConnectionReset = "connection reset by the server";
inline constexpr std::string_view kNoReplyInTime = "timed out waiting for the server";

// ---- Transfer counters ---------------------------------------------------------------------
/// Status display labels of downloads and listings, uploads, and user-command uploads.
inline constexpr std::string_view kBytesReceivedLabel = "Bytes received:             ";
// StatusDisplay puts its 12-column field straight after the label, so the blanks here set where
// that field begins.
inline constexpr std::string_view kBytesSentLabel = "Bytes sent: ";
inline constexpr std::string_view kUserBytesSentLabel = "Bytes sent:             ";
// completionLine joins this and the next three around its numbers: 2048 bytes in 0.5 seconds give
// "Transfer complete - 2,048 bytes in 0.50 seconds (4,096 bytes/sec).".
inline constexpr std::string_view kTransferComplete = "Transfer complete - ";
inline constexpr std::string_view kBytesIn = " bytes in ";
inline constexpr std::string_view kSecondsOpen = " seconds (";
inline constexpr std::string_view kBytesPerSecond = " bytes/sec).";

}  // namespace pellux::report_text
