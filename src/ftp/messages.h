#pragma once
// Console and log texts of the FTP client, byte for byte.
#include <string_view>

namespace pellux::ftp_text {

// ---- Outcome words ---------------------------------------------------------------------------
inline constexpr std::string_view kDone = "Done";
inline constexpr std::string_view kFailed = "Failed";

// ---- Connecting and login --------------------------------------------------------------------
inline constexpr std::string_view kConnectingTo = "Connecting to host ";
inline constexpr std::string_view kOnPort = " on port ";
inline constexpr std::string_view kProgressEnd = "... ";
inline constexpr std::string_view kSocketFailure = "Socket failure encountered.";
inline constexpr std::string_view kUnresolvable = "Unable to resolve hostname.";
inline constexpr std::string_view kTimedOut = "Timed out waiting for host to respond.";
inline constexpr std::string_view kConnectionRefused = "Connection refused.";
inline constexpr std::string_view kLoggingInAs = "Logging in as ";
inline constexpr std::string_view kNotAcceptingUsers = "Server apparently not accepting users.";
inline constexpr std::string_view kUserRejected = "User ID not accepted.";
inline constexpr std::string_view kPasswordRejected = "Password not accepted.";
inline constexpr std::string_view kAccountRejected = "Account string not accepted.";
inline constexpr std::string_view kSendingAccount = "Sending account information... ";
inline constexpr std::string_view kLoggingOut = "Logging out... ";

// ---- TLS -----------------------------------------------------------------------------------
inline constexpr std::string_view kSecuringControl = "Securing control connection... ";
inline constexpr std::string_view kProtectingData = "Protecting data connections... ";
inline constexpr std::string_view kSecuringData = "Securing data connection... ";
/// "TLS failure: " + the reason + "."
inline constexpr std::string_view kTlsFailure = "TLS failure: ";
inline constexpr std::string_view kSentenceEnd = ".";
/// Printed after a refused certificate, so that the user can check it and pin it.
inline constexpr std::string_view kServerFingerprint = "Server certificate SHA-256 fingerprint: ";
/// "Server refused " + the command + " (reply " + code + ")."
inline constexpr std::string_view kServerRefused = "Server refused ";
inline constexpr std::string_view kReplyOpen = " (reply ";
inline constexpr std::string_view kReplyClose = ").";
inline constexpr std::string_view kUnverifiedWarning =
    "Warning: the server's certificate is not verified (/tlsverify:no).";
/// The log entry: kTlsSecured + protocol + ", " + cipher + ", certificate " + how + ".".
inline constexpr std::string_view kTlsSecured = "Control connection secured: ";
inline constexpr std::string_view kTlsCertificate = ", certificate ";
inline constexpr std::string_view kAcceptedByTrustStore =
    "verified against the system's trust store";
inline constexpr std::string_view kAcceptedByCaFile = "verified against ";
inline constexpr std::string_view kAcceptedByPin = "accepted by its SHA-256 pin";
inline constexpr std::string_view kNotVerified = "not verified (/tlsverify:no)";

// ---- Single-reply commands -------------------------------------------------------------------
inline constexpr std::string_view kSettingBinary = "Setting binary transfer mode... ";
inline constexpr std::string_view kSettingAscii = "Setting ASCII transfer mode... ";
/// Written for both types.
inline constexpr std::string_view kTypeFailed = "Failed while setting binary transfer mode.";
inline constexpr std::string_view kSettingRestart = "Setting restart marker... ";

// ---- Date and size ---------------------------------------------------------------------------
inline constexpr std::string_view kGettingDate = "Getting last modification date & time... ";
inline constexpr std::string_view kRetrievingSize = "Retrieving file size... ";
inline constexpr std::string_view kDoneOpen = "Done (";
inline constexpr std::string_view kBytesClose = " bytes)";

// ---- Data connections and transfers --------------------------------------------------------
inline constexpr std::string_view kConnectingPassive = "Connecting data socket in passive mode... ";
inline constexpr std::string_view kSendingPortInfo = "Sending data connection information... ";
/// Log line: + the 229 reply's first line.
inline constexpr std::string_view kInvalidEpsvReply = "Invalid EPSV reply: ";
inline constexpr std::string_view kWaitingForDataConnection = "Waiting for data connection... ";
inline constexpr std::string_view kTimedOutDataConnection =
    "Timed out waiting for data connection.";
inline constexpr std::string_view kTimedOutData = "Timed out waiting for data.";
inline constexpr std::string_view kTimedOutHash = "Timed out waiting for the file's hash.";
inline constexpr std::string_view kDigestPrefixUnread =
    "the part transferred before could not be read from \"";
inline constexpr std::string_view kDigestFailed = "the digest could not be computed";
/// The log line of a PWD reply whose directory holds CR or LF.
inline constexpr std::string_view kDirectoryRefused =
    "Reply refused: the directory holds a line break.";
/// "Executing remote command: \"" + the command + "\"... "
inline constexpr std::string_view kExecutingRemoteCommand = "Executing remote command: \"";
inline constexpr std::string_view kExecutingRemoteCommandEnd = "\"... ";
/// "Transfer incomplete - " + bytes on disk + " of " + bytes expected + " bytes received."
inline constexpr std::string_view kTransferIncomplete = "Transfer incomplete - ";
inline constexpr std::string_view kTransferIncompleteOf = " of ";
inline constexpr std::string_view kTransferIncompleteEnd = " bytes received.";
/// After an upload: "Size check failed - the server's file holds " + its size + " bytes, " +
/// the size expected + " expected."
inline constexpr std::string_view kStoredSizeDiffers =
    "Size check failed - the server's file holds ";
inline constexpr std::string_view kStoredSizeBytes = " bytes, ";
inline constexpr std::string_view kStoredSizeEnd = " expected.";

// ---- Commands sent ahead -----------------------------------------------------------------------
/// Console and log line, once a session, when the server did not answer commands sent
/// together in turn.
inline constexpr std::string_view kPipeliningGivenUp =
    "Commands sent ahead were not answered in turn; waiting for each reply from now on.";

}  // namespace pellux::ftp_text
