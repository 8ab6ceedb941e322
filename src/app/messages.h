#pragma once
// The start-up, usage and session-run texts, byte for byte.
#include <string_view>

namespace pellux::app_text {

/// The banner: the top of the usage text and the first line of the session run.
inline constexpr std::string_view kBanner = "Pellux v0.96 - FTP batch command utility.";

// ---- Early exits ----------------------------------------------------------------------------

inline constexpr std::string_view kOutOfMemory = "\n\nOut of memory.\n";
/// Followed by the platform's abort trailer (two line breaks on Linux).
inline constexpr std::string_view kUserAbort = "\n\nUser abort.";
/// The abort handler's log entry.
inline constexpr std::string_view kLogUserAbort = "User abort.";

// ---- Start-up diagnostics (each written as a block) ------------------------------------------

inline constexpr std::string_view kMultipleUrls = "Multiple URL specifications not allowed.";
inline constexpr std::string_view kInvalidUrl = "Invalid URL: \"";
inline constexpr std::string_view kInvalidCommandDelay = "Invalid command delay: \"";
inline constexpr std::string_view kInvalidConnectTimeout = "Invalid connection timeout: \"";
inline constexpr std::string_view kInvalidDataTimeout = "Invalid data timeout: \"";
inline constexpr std::string_view kInvalidStatusInterval = "Invalid status interval: \"";
inline constexpr std::string_view kInvalidCertificatePin = "Invalid certificate fingerprint: \"";
inline constexpr std::string_view kInvalidTlsVerify = "Invalid TLS verification setting: \"";
inline constexpr std::string_view kQuoteEnd = "\"";
inline constexpr std::string_view kUnableToOpen = "Unable to open file ";
inline constexpr std::string_view kUnableToOpenEnd = " for reading.";
inline constexpr std::string_view kErrorReading = "Error reading from file ";
inline constexpr std::string_view kErrorReadingEnd = ".";
inline constexpr std::string_view kInvalidRetry = "Invalid retry setting: \"";
inline constexpr std::string_view kInvalidParallel = "Invalid parallel setting: \"";
inline constexpr std::string_view kInvalidLimit = "Invalid bandwidth limit: \"";
/// "Invalid bandwidth limit in PELLUX_LIMIT: \"" <value> kIgnoredEnd: the run goes on without.
inline constexpr std::string_view kInvalidLimitEnvironment =
    "Invalid bandwidth limit in PELLUX_LIMIT: \"";
inline constexpr std::string_view kIgnoredEnd = "\" (ignored)";

// ---- The netrc file (each written as a block) ------------------------------------------------

/// The run goes on without the file: "No netrc file " <name> kNetrcGoingOn.
inline constexpr std::string_view kNetrcMissing = "No netrc file ";
/// The default file is looked for in a home folder not known; followed by kNetrcGoingOn.
inline constexpr std::string_view kNetrcNoHome = "No netrc file: the home directory is not known";
/// "Unable to read netrc file " <name> ": " <reason> kNetrcGoingOn.
inline constexpr std::string_view kNetrcUnreadable = "Unable to read netrc file ";
inline constexpr std::string_view kNetrcReasonAfter = ": ";
/// "No entry for host " <host> " in netrc file " <name> kNetrcGoingOn.
inline constexpr std::string_view kNetrcNoEntry = "No entry for host ";
inline constexpr std::string_view kNetrcNoEntryIn = " in netrc file ";
inline constexpr std::string_view kNetrcGoingOn = "; logging in without it.";
/// The refusals (exit code 1): "Netrc file " <name> kNetrcReadableByOthers <name> ")."
inline constexpr std::string_view kNetrcFile = "Netrc file ";
inline constexpr std::string_view kNetrcReadableByOthers =
    " can be read by group or others and holds a password; refused (make it private: chmod "
    "600 ";
inline constexpr std::string_view kNetrcRefusedEnd = ").";
/// "Netrc file " <name> kNetrcLineBreak <host> kNetrcLineBreakEnd
inline constexpr std::string_view kNetrcLineBreak = ": the entry for host ";
inline constexpr std::string_view kNetrcLineBreakEnd =
    " holds a line break (CR or LF); nothing sent.";

// ---- --help and --version -----------------------------------------------------------------------
// --help: the usage text, then each of its parts, a heading followed by the help lines of the
// options and switches of that part and an empty line; then kHelpExitCodes.

inline constexpr std::string_view kHelpNetwork = "Addresses and data connections:\n\n";
inline constexpr std::string_view kHelpTls =
    "FTP over TLS:\n"
    "\n"
    "ftpes://<URL> - explicit TLS: AUTH TLS after the greeting (default port 21)\n"
    "ftps://<URL> - implicit TLS: TLS from the first byte (default port 990)\n";
inline constexpr std::string_view kHelpUnattended = "Unattended runs:\n\n";
inline constexpr std::string_view kHelpExitCodes =
    "Exit codes: 0 completed; 1 usage error, connection or login failure; 2 user\n"
    "abort; 3 stopped by a critical failure; 4 completed with failures (strict).\n"
    "\n";
/// --version: "pellux " and the project version, then the platform line and the TLS line.
inline constexpr std::string_view kVersionHead = "pellux ";
// A label with its trailing blank; the value completes the line.
inline constexpr std::string_view kVersionPlatform = "Platform: ";
inline constexpr std::string_view kVersionTls = "TLS library: ";

// ---- Address families (each written as a block after the banner) ------------------------------

inline constexpr std::string_view kIpv6Unavailable =
    "IPv6 is not available in this build: no IPv6 address or /ipv6.";
// excludedHost picks this when the host starts with '[' and only IPv4 is allowed. It tests for a
// build without IPv6 first, so there the same host gives kIpv6Unavailable instead.
inline constexpr std::string_view kIpv6HostExcluded =
    "The host is an IPv6 address, but /ipv4 or PELLUX_IPV4 allows IPv4 only.";
// Chosen for a dotted address when only IPv6 is allowed. A host name gets neither this text nor
// the one above, since only address literals are compared with the allowed family.
inline constexpr std::string_view kIpv4HostExcluded =
    "The host is an IPv4 address, but /ipv6 or PELLUX_IPV6 allows IPv6 only.";

// ---- Usage text -------------------------------------------------------------------------------
// Written as: "\n" kBanner kUsageHead programName kUsageOptions <the options' help lines>
// kUsageCommands <log name> kUsageStateCommands <the switches' help lines> kUsageEnd, the
// log name being the built-in default.

inline constexpr std::string_view kUsageHead = "\n\nUsage:  ";
inline constexpr std::string_view kUsageOptions =
    " <URL> [<sw><option(s)>] <sw>[!]<command(s)>\n"
    "\n"
    "URL - FTP URL specifying the user and host (and optionally directory)\n"
    "sw - switch character (/ or -)\n"
    "\n"
    "[Options]\n"
    "\n";
inline constexpr std::string_view kUsageCommands =
    "\n"
    "[Commands]\n"
    "\n"
    "Remote server commands:\n"
    "\n"
    "get:<filename[=<localname>]> | @<filename> - get the specified file(s)\n"
    "appget:<filename[=<localname>]> | @<filename> - get, appending data locally\n"
    "put:<filename[=<remotename>]> | @<filename> - put the specified file(s)\n"
    "appput:<filename[=<remotename>]> | @<filename> - put, appending data remotely\n"
    "del:<filename> | @<filename> - delete file(s) on remote server\n"
    "ren:<filename>=<newname> | @<filename> - rename file(s) on remote server\n"
    "pwd:<filename> - write present working directory to filename\n"
    "size:<remote name>=<log name> - write remote file size to file\n"
    "cwd:<path> - change to specified path\n"
    "mkd:<path> | @<filename> - create directory, or list of directories on server\n"
    "rmd:<path> | @<filename> - remove directory, or list of directories on server\n"
    "list:<filename>[=<mask>] - store listing (optionally of mask) in filename\n"
    "nlist:<filename>[=<mask>] - store name listing (optionally of mask) in filename\n"
    "type:<A[SCII] | B[INARY] | I[MAGE]> - set transfer mode (image = binary)\n"
    "rcmd:<cmd>=<#1[;#n]>[=<filename>] | @<cmdlist> - execute remote command, or\n"
    "list of commands; #'s specify one or more success codes; filename stores\n"
    "    captured server response.\n"
    "dpcmd:[@]<cmd>=<filename> - create data connection and execute remote\n"
    "    command(s); 125/150 response from command preceded by \"*\" results in\n"
    "    filename being transferred over data connection\n"
    "dgcmd:[@]<cmd>=<filename> - create data connection and execute remote\n"
    "    command(s); 125/150 response from command preceded by \"*\" results in data\n"
    "    connection transfer to filename\n"
    "dgappcmd:[@]<cmd>=<filename> - create data connection and execute remote\n"
    "    command(s); 125/150 response from command preceded by \"*\" results in data\n"
    "    connection transfer appended to filename\n"
    "\n"
    "Local machine commands:\n"
    "\n"
    "cmd:<filename> - load commands from filename, insert into command queue\n"
    "appcmd:<filename> - load commands from filename, add onto end of command queue\n"
    "locdel:<filename> | @<filename> - delete local file(s)\n"
    "locren:<filename=newname> | @<filename> - rename local file(s)\n"
    "loccwd:<path> - change local working directory to path\n"
    "locmkd:<path> | @<filename> - create local directory or directories\n"
    "locrmd:<path> | @<filename> - remove local directory or directories\n"
    "loccmd:<cmd>[=<#1[;#n]>] - execute local command; #'s specify one or more\n"
    "    success codes (default = 0)\n"
    "ifxq:<filename> - quit program if filename exists\n"
    "log[:<filename>] - enable logging (default filename: ";
inline constexpr std::string_view kUsageStateCommands =
    ")\n"
    "nolog - disable logging\n"
    "sleep:<#> - sleep # seconds\n"
    "\n"
    "State modifying commands:\n"
    "\n";
inline constexpr std::string_view kUsageEnd =
    "\n"
    "Commands prefixed with \"!\" cause program abort upon failure.\n"
    "\n";

// ---- Session run -----------------------------------------------------------------------------

inline constexpr std::string_view kLoggingTo = "Logging to ";
// Follows the log's path, hence the leading blank: "Logging to run.log successfully initiated."
inline constexpr std::string_view kLoggingInitiated = " successfully initiated.";
// Takes the place of the kLoggingTo sentence when the log cannot be opened; the path and
// kSentenceEnd follow. The run goes on with logging switched off.
inline constexpr std::string_view kErrorInitializingLogging = "Error initializing logging to ";
inline constexpr std::string_view kSentenceEnd = ".";
// Logged only once the log is open, and before the login is tried, so a failed login still leaves
// this entry.
inline constexpr std::string_view kLogLoggingIn = "Logging in to server.";
// Added with plainLine, not as an entry of its own, and followed by a separator.
inline constexpr std::string_view kLogLoginSuccessful = "Login successful.";
// The directory's name goes on the next line of the log, then a separator; with logging off only
// the console tells of the failure.
inline constexpr std::string_view kLogDirectoryChangeFailed = "Directory change failed:";
// Shown after the URL's directories were tried, even if some of them failed. The display form of
// the URL follows on its own line.
inline constexpr std::string_view kReadyForOperations = "Ready for operations at:";
// Shown when executeCommand reports a stop, unless the queue ran out of memory, which ends the
// process through outOfMemory() first.
inline constexpr std::string_view kAbortingFurtherCommands = "Aborting further commands.";
// Goes to the log before the failure file is written, so the entry is there even if that file
// cannot be opened.
inline constexpr std::string_view kLogAbort = "Abort due to critical command failure.";
// The path goes between this and the end piece, which closes the quote and leaves the line open
// for the result, as in: Writing remaining commands to "rest.txt"... and then the done or failed
// text.
inline constexpr std::string_view kWritingRemainingCommands = "Writing remaining commands to \"";
inline constexpr std::string_view kWritingRemainingCommandsEnd = "\"... ";
// Replaces the result line when the failure file could not be opened; the path follows directly.
inline constexpr std::string_view kErrorOpeningFile = "Error opening file: ";
// Written where the command returning to the remote directory would stand, when the client knows
// no working directory or the writer left that command out. The "#" is part of the text.
inline constexpr std::string_view kFailureFileNoDirectory = "# last working directory unknown";
/// Followed by the command's rendering (control characters shown as \xNN).
inline constexpr std::string_view kLeftOutOfFailureFile =
    "Left out of the failure file, as a command file cannot hold it unchanged: ";
// The local counterpart, placed after the state commands: used when "." could not be resolved to a
// full path, or when the writer left out the command that changes there.
inline constexpr std::string_view kFailureFileNoLocalDirectory = "# last local directory unknown";
// The path, ": " and the system's error text follow, so the blank at the end is needed.
inline constexpr std::string_view kErrorWritingReport = "Error writing report file ";

}  // namespace pellux::app_text
