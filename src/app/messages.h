/*
 * Holds fixed wording that the program prints, logs or writes to its failure file, as views of
 * string literals. The literals last as long as the process, so the out-of-memory and abort exits
 * can write them without allocating, and excludedHost can return one by view. Many constants are
 * pieces of one sentence: the caller puts a value between two of them, so a blank, quote or
 * parenthesis at the edge of a piece is part of the output. The help and usage pieces carry their
 * own line breaks, while the one-line messages leave them to the console or log call.
 */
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
// Ends inside an open quote, as do the six texts after it: the rejected value goes next and
// kQuoteEnd closes it, giving for example: Invalid URL: "abc".
inline constexpr std::string_view kInvalidUrl = "Invalid URL: \"";
inline constexpr std::string_view kInvalidCommandDelay = "Invalid command delay: \"";
inline constexpr std::string_view kInvalidConnectTimeout = "Invalid connection timeout: \"";
inline constexpr std::string_view kInvalidDataTimeout = "Invalid data timeout: \"";
inline constexpr std::string_view kInvalidStatusInterval = "Invalid status interval: \"";
inline constexpr std::string_view kInvalidCertificatePin = "Invalid certificate fingerprint: \"";
inline constexpr std::string_view kInvalidTlsVerify = "Invalid TLS verification setting: \"";
// Shared by all the "Invalid ...: " texts here, the two further down included, so changing it
// changes the end of each of them.
inline constexpr std::string_view kQuoteEnd = "\"";
// The file name goes between this and kUnableToOpenEnd, and both carry the blank on their side:
// "Unable to open file jobs.txt for reading."
inline constexpr std::string_view kUnableToOpen = "Unable to open file ";
inline constexpr std::string_view kUnableToOpenEnd = " for reading.";
// Built the same way, but the end piece is only the full stop, with no blank before it: "Error
// reading from file jobs.txt."
inline constexpr std::string_view kErrorReading = "Error reading from file ";
inline constexpr std::string_view kErrorReadingEnd = ".";
// Another open quote that needs kQuoteEnd after the value.
inline constexpr std::string_view kInvalidRetry = "Invalid retry setting: \"";
inline constexpr std::string_view kInvalidParallel = "Invalid parallel setting: \"";

// ---- --help and --version -----------------------------------------------------------------------

/// --help: the usage text, kHelpNetwork, kHelpTls, then kHelpRetry <retry wait> kHelpRetryCeiling
/// <wait ceiling> kHelpRest, the numbers being the built-in defaults.
inline constexpr std::string_view kHelpNetwork =
    "Addresses and data connections:\n"
    "\n"
    "ipv4 - connect over IPv4 only\n"
    "ipv6 - connect over IPv6 only (of ipv4 and ipv6 the last one given wins)\n"
    "epsv:<y[es]|n[o]> - EPSV and EPRT on IPv4 too; IPv6 always (default=no)\n"
    "pipeline:<y[es]|n[o]> - send a transfer's queries without waiting for each\n"
    "    reply (default=no)\n"
    "parallel:<n> - get and put lists over up to n sessions at once, 1 to 16; the\n"
    "    output keeps the list's order (default=1)\n"
    "\n";
// Starts without a line break because kHelpNetwork already ends with an empty line. The ports and
// the default are typed into the text, so a change to them elsewhere does not show up here.
inline constexpr std::string_view kHelpTls =
    "FTP over TLS:\n"
    "\n"
    "ftpes://<URL> - explicit TLS: AUTH TLS after the greeting (default port 21)\n"
    "ftps://<URL> - implicit TLS: TLS from the first byte (default port 990)\n"
    "cacert:<filename> - trust the certificates in this PEM file instead of the\n"
    "    system's trust store\n"
    "certsha256:<hex> - accept exactly the certificate with this SHA-256 fingerprint\n"
    "tlsverify:<y[es]|n[o]> - if no, accept any certificate (default=yes)\n"
    "\n";
// Breaks off right after "(default=" because the retry wait is inserted there. The default count
// of 0 is plain text and has to be kept in step by hand.
inline constexpr std::string_view kHelpRetry =
    "Unattended runs:\n"
    "\n"
    "retry:<count>[,<seconds>] - try a command that failed for a transient reason\n"
    "    (connection lost, time-out, reply 421, 425 or 426) again up to count times\n"
    "    (default=0), waiting seconds (default=";
// Its first character closes the parenthesis that kHelpRetry left open, and its trailing blank
// separates the wait ceiling that follows.
inline constexpr std::string_view kHelpRetryCeiling = ") first, doubling to at most ";
// The leading " times" finishes the sentence begun in kHelpRetry, so this piece cannot be printed
// without the ones before it. The exit codes listed at its end repeat the values of ExitCode in
// app/exits.h; a code added or renumbered there has to be changed here too.
inline constexpr std::string_view kHelpRest =
    " times\n"
    "report:<filename> - write a JSON report of the run to filename at its end\n"
    "strict - exit with 4 when the run ended but a command or directory failed\n"
    "\n"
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
// Written as: "\n" kBanner kUsageHead programName kUsageOptions <command delay>
// kUsageConnectTimeout <connect timeout> kUsageDataTimeout <data timeout> kUsageInterval
// <status interval> kUsageFailureFile <log name> kUsageCommands <log name> kUsageRest, the
// numbers and the log name being the built-in defaults.

inline constexpr std::string_view kUsageHead = "\n\nUsage:  ";
// The leading blank separates the program name written just before. The piece ends where the
// default command delay, in milliseconds, is inserted.
inline constexpr std::string_view kUsageOptions =
    " <URL> [<sw><option(s)>] <sw>[!]<command(s)>\n"
    "\n"
    "URL - FTP URL specifying the user and host (and optionally directory)\n"
    "sw - switch character (/ or -)\n"
    "\n"
    "[Options]\n"
    "\n"
    "acct:<string> - account string if required for logon or write operations\n"
    "url:<filename> - read URL from filename instead of command line\n"
    "cdelay:<#> - milliseconds to sleep between FTP commands (default=";
// Closes the parenthesis around the command delay and opens the one for the connection timeout.
// The pieces down to kUsageRest chain in this way, so reordering them would put a number behind
// the wrong option.
inline constexpr std::string_view kUsageConnectTimeout =
    ")\n"
    "ctimeout:<#> - connection timeout in seconds (default=";
// The number inserted after this is in seconds, unlike the command delay, which is in
// milliseconds.
inline constexpr std::string_view kUsageDataTimeout =
    ")\n"
    "dtimeout:<#> - receive data timeout in seconds (default=";
// Takes a count of bytes, not a time, although the option is called interval.
inline constexpr std::string_view kUsageInterval =
    ")\n"
    "interval:<#> - byte threshold for status display update (default=";
// Closes the status interval's parenthesis, then stops where the default log name is inserted for
// ilog.
inline constexpr std::string_view kUsageFailureFile =
    ")\n"
    "cmdfail:<filename> - write remaining commands to filename on failure\n"
    "ilog[:<filename>] - enable logging immediately (default filename: ";
// Ends at the log command, where the same default log name is inserted a second time; ilog and log
// thus show one name. The default success code of loccmd is typed into the text, not inserted.
inline constexpr std::string_view kUsageCommands =
    ")\n"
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
// Closes the parenthesis around the log name. The defaults named here, such as enabled for restart
// and disabled for utcstamp, are plain text: changing a setting's initial value leaves them as
// they are.
inline constexpr std::string_view kUsageRest =
    ")\n"
    "nolog - disable logging\n"
    "sleep:<#> - sleep # seconds\n"
    "\n"
    "State modifying commands:\n"
    "\n"
    "update:<y[es]|n[o]> - if yes, skip transfers when local and remote sizes match\n"
    "chkdate:<y[es]|[n[o]> - if yes, skip transfers when last modification date\n"
    "    and time are the same for local and remote files\n"
    "tmstamp:<y[es]|[n[o]> - if yes, retrieved files have last modification date\n"
    "    set to that of server copy (if MDTM command supported; default=enabled)\n"
    "utcstamp:<y[es]|[n[o]> - if yes, server timestamps are assumed to be UTC, and\n"
    "    converted to local time (default=disabled)\n"
    "restart:<y[es]|n[o]> - set transfer resume attempts (default=enabled)\n"
    "status:<y[es]|n[o]> - set transfer status display (default=enabled)\n"
    "passive:<y[es]|n[o]> - set passive data transfer mode (default=enabled)\n"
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
