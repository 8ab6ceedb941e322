#pragma once
// Console and log texts of the executor and its handlers, byte for byte. A text a lower layer
// prints too is defined there and only named here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "batch/messages.h"
#include "ftp/messages.h"
#include "report/failure.h"

namespace pellux::exec_text {

// ---- Retries: "Retry 1 of 3 in 5 seconds after: <cause>" ----------------------------------
inline constexpr std::string_view kRetryHead = "Retry ";
inline constexpr std::string_view kRetryOf = " of ";
inline constexpr std::string_view kRetryIn = " in ";
inline constexpr std::string_view kRetrySecondsAfter = " seconds after: ";
inline constexpr std::string_view kRetryIncompleteTransfer = "incomplete transfer";
/// The whole sentence; the cause is its first line only.
std::string retryLine(std::uint32_t retry, std::uint32_t of, std::uint64_t seconds,
                      std::string_view cause);

// ---- Outcome words of progress lines -------------------------------------------------------
inline constexpr std::string_view kDone = ftp_text::kDone;
// finishAction prints this or kDone to end the line that kQuoteProgress left open, which is why
// neither word has a leading blank.
inline constexpr std::string_view kFailed = ftp_text::kFailed;
inline constexpr std::string_view kFound = "Found";
inline constexpr std::string_view kNotFound = "Not Found";
/// Closes the quoted name of a progress line.
inline constexpr std::string_view kQuoteProgress = "\"... ";

// ---- Closing entry -------------------------------------------------------------------------
inline constexpr std::string_view kCommandSuccessful = "Command execution successful.";

// ---- cmd and appcmd ------------------------------------------------------------------------
inline constexpr std::string_view kAdding = "Adding";
// Like kAdding it has no trailing blank, because kCommandsFrom starts with one: Inserting, then
// commands from, then the quoted name.
inline constexpr std::string_view kInserting = "Inserting";
inline constexpr std::string_view kCommandsFrom = " commands from \"";
inline constexpr std::string_view kCommandsFromEnd = "\":";
inline constexpr std::string_view kCompleteSuccess = "Complete success: ";
// Follows a number, as in "Complete success: 5 command(s) added."
inline constexpr std::string_view kCommandsAdded = " command(s) added.";
inline constexpr std::string_view kPartialFailure = "Partial failure: ";
// The two partial pieces each follow their own count: "Partial failure: 3 commands added; 2
// commands rejected."
inline constexpr std::string_view kPartialAdded = " commands added; ";
inline constexpr std::string_view kPartialRejected = " commands rejected.";
// Ends without punctuation, so that either a colon with more text or the plain full stop can
// follow.
inline constexpr std::string_view kCompleteFailure = "Complete failure";
inline constexpr std::string_view kCompleteFailureRejected = ": ";
inline constexpr std::string_view kCompleteFailureEnd = ".";
// The log words of the partial failure differ from the console's.
inline constexpr std::string_view kLogPartialAdded = " commmands added; ";
inline constexpr std::string_view kLogPartialRejected = " command rejected.";

// ---- cwd, pwd, size, loccwd ----------------------------------------------------------------
inline constexpr std::string_view kChangingRemoteDirectory = "Changing to remote directory \"";
inline constexpr std::string_view kRetrievingPwd = "Retrieving present working directory... ";
inline constexpr std::string_view kErrorOpeningFile = "Error opening file.";
inline constexpr std::string_view kErrorWritingFile = "Error writing file.";
inline constexpr std::string_view kPwdOpen = "PWD (\"";
// Closes both the quote and the bracket that kPwdOpen opened, giving for example PWD ("/pub")
// written to, followed by the file.
inline constexpr std::string_view kPwdWrittenTo = "\") written to ";
inline constexpr std::string_view kUnableToDetermineSize = "Unable to determine file size.";
inline constexpr std::string_view kSizeOf = "Size of \"";
// Unlike kPwdWrittenTo it closes a quote only, since kSizeOf opens no bracket.
inline constexpr std::string_view kSizeWrittenTo = "\" written to ";
inline constexpr std::string_view kSentenceEnd = ".";
inline constexpr std::string_view kChangingLocalDirectory = "Changing local directory to \"";

// ---- sleep ---------------------------------------------------------------------------------
/// "Sleeping:" and seven blanks: the countdown field is redrawn over the last six.
inline constexpr std::string_view kSleeping = "Sleeping:       ";
// A backspace moves the cursor without erasing. Six of them lead back over the six-character field
// and leave the first of the seven blanks as the gap after the colon.
inline constexpr std::string_view kSleepRedraw = "\b\b\b\b\b\b";
// Must equal the number of backspaces in kSleepRedraw; a wider or narrower field would make the
// countdown drift along the line.
inline constexpr std::size_t kSleepField = 6;
// Goes back four places and writes four letters, so it covers the last four cells of the field and
// leaves the first two as they were.
inline constexpr std::string_view kSleepDone = "\b\b\b\bDone";

// ---- ifxq ----------------------------------------------------------------------------------
inline constexpr std::string_view kCheckingSemaphore = "Checking existence of semaphore \"";
inline constexpr std::string_view kProgramAborting =
    "Program aborting on existence of semaphore: \"";
// Closes a quoted name at the end of a line where no full stop or progress dots follow.
inline constexpr std::string_view kQuote = "\"";
// Ends at the colon, without the blank and the opening quote of the console's text, so the name
// needs its separator from elsewhere.
inline constexpr std::string_view kLogSemaphoreAbort = "Program abort on existence of semaphore:";
inline constexpr std::string_view kLogSemaphoreContinue =
    "Program continued on non-existence of semaphore:";

// ---- type and the switches -----------------------------------------------------------------
inline constexpr std::string_view kTypeBinary = "Transfer mode set to binary.";
inline constexpr std::string_view kTypeAscii = "Transfer mode set to ASCII.";
inline constexpr std::string_view kEnabled = "enabled.";
inline constexpr std::string_view kDisabled = "disabled.";
/// The line of a switch command: its row's announcement, then "enabled." or "disabled.".
std::string switchLine(std::string_view announcement, bool on);
// Each switch says what it turned by its row's announcement (batch/switch_table.h).

// ---- loccmd --------------------------------------------------------------------------------
inline constexpr std::string_view kExecutingLocal = "Executing local command: \"";
inline constexpr std::string_view kShellUnavailable =
    "Execution failed - command shell unavailable.";
inline constexpr std::string_view kExecutionSuccessful = "Execution successful.";
// The code is appended after the blank, and the piece brings no full stop of its own.
inline constexpr std::string_view kExecutionFailedCode = "Execution failed with error code ";

// ---- log and nolog -------------------------------------------------------------------------
inline constexpr std::string_view kLoggingTo = "Logging to \"";
inline constexpr std::string_view kLogDisabled = "\" successfully disabled.";
inline constexpr std::string_view kLogInitiated = "\" successfully initiated.";
// The path and kQuoteSentenceEnd follow, as they do after kErrorInitializingLogging.
inline constexpr std::string_view kErrorWritingLogTail = "Error writing log tail to \"";
inline constexpr std::string_view kErrorInitializingLogging = "Error initializing logging to \"";
inline constexpr std::string_view kQuoteSentenceEnd = "\".";
// Printed by switchLog when logging is to be turned off but was not on; the command still
// succeeds.
inline constexpr std::string_view kLoggingAlreadyDisabled = "Logging already disabled.";

// ---- rcmd command list ---------------------------------------------------------------------
inline constexpr std::string_view kReadingRemoteCommands = "Reading remote commands from \"";
// Has no trailing blank, unlike kQuoteProgress, because no outcome word is meant to follow on the
// same line.
inline constexpr std::string_view kReadingRemoteCommandsEnd = "\"...";
inline constexpr std::string_view kErrorOpeningCommandList = "Error opening command list.";

// ---- list and nlist failure lines ----------------------------------------------------------
inline constexpr std::string_view kListFailed = "List retrieval failed - ";
inline constexpr std::string_view kNameListFailed = "Name list retrieval failed - ";
inline constexpr std::string_view kServerResponse = "server response: ";
inline constexpr std::string_view kSocketErrorEncountered = "socket error encountered.";
/// "List retrieval failed - server response: 550", "... - timed out waiting for the server.",
/// "... - connection closed by the server." or "... - socket error encountered.". The reply
/// code counts only when a reply came.
std::string listingFailedLine(bool namesOnly, const Failure& failure,
                              std::optional<std::uint16_t> code);

// ---- Transfer, user-command and file-management handlers ----------------------------------

// Outcome word of locmkd on an existing directory.
inline constexpr std::string_view kSkipped = "Skipped";

// Transfers.
inline constexpr std::string_view kDownloading = "Downloading ";
inline constexpr std::string_view kUploading = "Uploading ";
inline constexpr std::string_view kAppendingDataFrom = "Appending data from ";
inline constexpr std::string_view kBinaryWord = batch_text::kBinaryWord;
inline constexpr std::string_view kAsciiWord = batch_text::kAsciiWord;
inline constexpr std::string_view kFileQuote = " file \"";
inline constexpr std::string_view kAsQuote = "\" (as \"";
inline constexpr std::string_view kFromServer = "\" from server.";
inline constexpr std::string_view kToServer = "\" to server.";
inline constexpr std::string_view kAsFromServer = "\") from server.";
inline constexpr std::string_view kAsToServer = "\") to server.";
inline constexpr std::string_view kSkippingUpToDate = "Skipping up-to-date file: \"";
inline constexpr std::string_view kSkippingSameSized = "Skipping same-sized file: \"";
inline constexpr std::string_view kRetrWord = "RETR";
/// A resume that did not happen: the whole file goes instead.
inline constexpr std::string_view kPartialDiffers =
    "Partial file differs from the source; transferring the whole file.";
inline constexpr std::string_view kPartialUnchecked =
    "Partial file cannot be checked; transferring the whole file.";
/// Verified transfers.
inline constexpr std::string_view kVerified = "Verified: ";
inline constexpr std::string_view kVerifiedEnd = " of the server's copy matches.";
inline constexpr std::string_view kHashMismatch = "Hash mismatch: ";
inline constexpr std::string_view kHashMismatchOf = " of \"";
inline constexpr std::string_view kHashMismatchHere = "\" is ";
inline constexpr std::string_view kHashMismatchServer = " here, ";
inline constexpr std::string_view kHashMismatchEnd = " on the server.";
inline constexpr std::string_view kDownloadDiffers = "The downloaded file \"";
inline constexpr std::string_view kDownloadDiffersEnd = "\" does not match the server's copy.";
inline constexpr std::string_view kUploadDiffers = "The server's copy \"";
inline constexpr std::string_view kUploadDiffersEnd = "\" does not match the local file.";
inline constexpr std::string_view kNotVerified = "Not verified: ";
inline constexpr std::string_view kHashRefused = "the server refused to hash the file (reply ";
inline constexpr std::string_view kHashRefusedEnd = ")";
inline constexpr std::string_view kHashUnreadable = "the server's hash reply could not be read";
inline constexpr std::string_view kHashOtherAlgorithm =
    "the server hashed with another algorithm than the one asked for";
inline constexpr std::string_view kHashPartOfFile = "the server hashed only part of the file";
inline constexpr std::string_view kNoServerHash =
    "The server offers no hash: transfers are not verified.";
inline constexpr std::string_view kNoVerification = "none";
inline constexpr std::string_view kStorWord = "STOR";
inline constexpr std::string_view kAppeWord = "APPE";
inline constexpr std::string_view kCommandFailedResponse = " command failed; response = ";
inline constexpr std::string_view kCommandFailedSemicolon = " command failed; ";
inline constexpr std::string_view kSocketErrorLine = "Socket error encountered.";
/// "STOR command failed; response = 550", or, when the connection failed under it, its fate:
/// "RETR command failed; connection closed by the server."
std::string commandFailedLine(std::string_view verb, const Failure& failure, std::uint16_t code);
/// A download that failed on the local file: "Error writing local file \"" + name + "\": " +
/// the system's text + "." (opening: "Error opening local file \"").
inline constexpr std::string_view kLocalWriteFailed = "Error writing local file \"";
inline constexpr std::string_view kLocalOpenFailed = "Error opening local file \"";
inline constexpr std::string_view kLocalFailureReason = "\": ";
inline constexpr std::string_view kReadingFilesToDownload = "Reading files to download from \"";
inline constexpr std::string_view kReadingFilesToUpload = "Reading files to upload from \"";
inline constexpr std::string_view kListHeadingEnd = "\":";
inline constexpr std::string_view kFilesTotal = " files total; ";
inline constexpr std::string_view kDirectoriesTotal = " directories total; ";
inline constexpr std::string_view kSuccessful = " successful; ";
inline constexpr std::string_view kSkippedCount = " skipped; ";
inline constexpr std::string_view kFailedCount = " failed.";
/// After a list that stopped before its end, when entries were left: "List stopped: " + the
/// entries not tried + " of " + the entries of the list + " files not tried."
inline constexpr std::string_view kListStopped = "List stopped: ";
inline constexpr std::string_view kListStoppedOf = " of ";
inline constexpr std::string_view kFilesNotTried = " files not tried.";
inline constexpr std::string_view kListOpenFailure = "List open failure.";
inline constexpr std::string_view kErrorReadingFile = batch_text::kErrorReadingFile;
/// A parallel list run whose further sessions did not all log in: "Going on with 2 of 4
/// sessions: the others could not log in."
inline constexpr std::string_view kParallelGoingOnWith = "Going on with ";
inline constexpr std::string_view kParallelOf = " of ";
inline constexpr std::string_view kParallelOthersRefused =
    " sessions: the others could not log in.";
/// The whole sentence: `going` sessions of `of` asked for.
std::string parallelRefusalLine(std::uint32_t going, std::uint32_t of);

// User-command transfers and listings.
inline constexpr std::string_view kAppendingToLocal = "Appending to local ";
inline constexpr std::string_view kViaUserCommand = "\" via user command";
inline constexpr std::string_view kSingleCommandSeparator = ": ";
inline constexpr std::string_view kCommandsFromFile = "s from file \"";
inline constexpr std::string_view kInvalidCommandSyntax = batch_text::kInvalidCommandSyntax;
inline constexpr std::string_view kNoDataCommand = "No data command found in the command list.";
inline constexpr std::string_view kRemoteCommandFailed =
    "Remote command failed with response code ";
inline constexpr std::string_view kRemoteCommandFailedNamed = "Remote command failed: ";
/// "Remote command failed with response code 550.", or, when the connection failed under it,
/// "Remote command failed: connection closed by the server."
std::string remoteCommandFailedLine(const Failure& failure, std::uint16_t code);
inline constexpr std::string_view kRetrieving = "Retrieving ";
inline constexpr std::string_view kNameWord = "name ";
inline constexpr std::string_view kListingWord = "listing ";
inline constexpr std::string_view kOfQuote = "of \"";
inline constexpr std::string_view kQuoteBlank = "\" ";
inline constexpr std::string_view kToQuote = "to \"";

// Remote commands.
inline constexpr std::string_view kExecutingRemoteCommand = ftp_text::kExecutingRemoteCommand;
inline constexpr std::string_view kServerResponseCode = "Server response code: ";
inline constexpr std::string_view kNoServerResponse = "No server response: ";
/// "Server response code: 550", or "No server response: connection reset by the server.".
std::string serverResponseLine(const Failure& failure, std::uint16_t code);
inline constexpr std::string_view kUnableToOpen = "Unable to open \"";
inline constexpr std::string_view kForWriting = "\" for writing.";
inline constexpr std::string_view kErrorWritingToFile = "Error writing to file.";
inline constexpr std::string_view kResponseWritten = "Command reponse written to \"";

// File and directory management.
inline constexpr std::string_view kDeleting = "Deleting ";
inline constexpr std::string_view kRenaming = "Renaming ";
inline constexpr std::string_view kRemoving = "Removing ";
// Chosen by whereWord. The trailing blank is why kFileWordQuote and kDirectoryQuote start without
// one, unlike kFileQuote.
inline constexpr std::string_view kLocalWord = "local ";
inline constexpr std::string_view kRemoteWord = "remote ";
inline constexpr std::string_view kDirectoryQuote = "directory \"";
inline constexpr std::string_view kFileWordQuote = "file \"";
// Closes the old name and opens the new one: Renaming local file "a" to "b"...
inline constexpr std::string_view kQuoteToQuote = "\" to \"";
// makeOne picks one of two whole openings here instead of inserting a place word.
inline constexpr std::string_view kCreatingLocalDirectory = "Creating local directory \"";
inline constexpr std::string_view kCreatingRemoteDirectory = "Creating remote directory \"";
// The four list headings stop inside an open quote, for the list name and kListHeadingEnd to
// follow.
inline constexpr std::string_view kReadingFilesToDelete = "Reading files to delete from \"";
inline constexpr std::string_view kReadingFilesToRename = "Reading files to rename from \"";
inline constexpr std::string_view kReadingDirectoriesToCreate =
    "Reading directories to create from \"";
inline constexpr std::string_view kReadingDirectoriesToRemove =
    "Reading directories to remove from \"";
// Follows kSkipped on its own console line and is also logged as a plain line; the entry counts as
// a success.
inline constexpr std::string_view kDirectoryAlreadyExists = "Directory already exists.";
// Printed for whatever exists there and is not a directory, so a pipe or a device gets this
// wording too.
inline constexpr std::string_view kPathnameExistsAsFile = "Pathname already exists as a file.";
// renameListLine prints this with the whole line when it holds no equals sign. A line such as
// a=b=c is accepted and renames a to b=c.
inline constexpr std::string_view kInvalidRenameCommand = "Invalid rename command: ";
// No trailing blank: the offending line goes to logFailure as a separate argument and is not
// appended here.
inline constexpr std::string_view kBadRenameSyntax = "Bad rename syntax:";

// Time-outs, named as such wherever a failure line would show a reply code.
/// After "RETR", "STOR" or "APPE".
inline constexpr std::string_view kCommandTimedOut =
    " command failed; timed out waiting for the server.";
/// The list failure line's reason ("List retrieval failed - " ...).
inline constexpr std::string_view kTimedOutWaiting = "timed out waiting for the server.";
/// After rcmd's "Failed", in place of "Server response code: ".
inline constexpr std::string_view kReplyTimedOut = "Timed out waiting for the server's reply.";

// A get list entry whose local name would leave the working directory.
inline constexpr std::string_view kUnsafeLocalName = "Local name refused: \"";
// Starts by closing the quote around the refused name, so the reason reads as a remark behind it.
inline constexpr std::string_view kUnsafeLocalNameEnd =
    "\" (a name from a list must not be absolute, hold \"..\" or a control character).";

// Server arguments refused before anything is sent.
inline constexpr std::string_view kArgumentHoldsLineBreak =
    "Command not sent: an argument holds a line break (CR or LF).";
// A whole sentence with no open quote, like the one above it, so neither text has a place for the
// argument itself.
inline constexpr std::string_view kArgumentTooLong =
    "Command not sent: an argument is longer than its command line allows.";
/// A list entry's remote name that the client refused to put on its command line.
inline constexpr std::string_view kNameNotSent =
    "Command not sent: the name holds a line break or is too long for its command line.";

// ---- Atomic transfers --------------------------------------------------------------------
inline constexpr std::string_view kTemporaryTooLong =
    "Command not sent: the temporary name is longer than its command line or a file name allows.";
inline constexpr std::string_view kRenamingQuote = "Renaming \"";
inline constexpr std::string_view kRenamingTo = "\" to \"";
inline constexpr std::string_view kRenameRefusedData = "\" failed; the uploaded data are in \"";
inline constexpr std::string_view kTargetGoneQuote = "The old \"";
inline constexpr std::string_view kTargetGoneRenaming = "\" was deleted, but renaming \"";
inline constexpr std::string_view kTargetGoneData =
    "\" onto it failed: the target is gone; the uploaded data are in \"";
inline constexpr std::string_view kLocalRenameFailed = "Error renaming local file \"";
inline constexpr std::string_view kLocalRenameData = "; the downloaded data are in \"";
inline constexpr std::string_view kKeptTemporary = "Data transferred so far are kept in \"";
/// 'Renaming "t" to "r" failed; the uploaded data are in "t".'
std::string renameRefusedLine(std::string_view temporary, std::string_view real);
/// 'The old "r" was deleted, but renaming "t" onto it failed: the target is gone; the uploaded
/// data are in "t".'
std::string targetGoneLine(std::string_view temporary, std::string_view real);
/// 'Error renaming local file "t" to "r": <reason>; the downloaded data are in "t".'
std::string localRenameFailedLine(std::string_view temporary, std::string_view real,
                                  std::string_view reason);
/// 'Data transferred so far are kept in "t".'
std::string keptTemporaryLine(std::string_view temporary);

// ---- Directory trees: why the plan takes a step ------------------------------------------
inline constexpr std::string_view kTreeMissing = "missing on the target";
inline constexpr std::string_view kTreeSizeDiffers = "size differs";
inline constexpr std::string_view kTreeTimeDiffers = "time differs";
inline constexpr std::string_view kTreeTimeUnknown = "the listing's time cannot decide";
inline constexpr std::string_view kTreeNotInSource = "not in the source";
inline constexpr std::string_view kTreeSymbolicLink = "symbolic link";
inline constexpr std::string_view kTreeNotAFile = "neither a file nor a directory";
inline constexpr std::string_view kTreeRefusedName = "a name that cannot be a local name";
inline constexpr std::string_view kTreeDirectoryInTheWay = "a directory is in the way";
inline constexpr std::string_view kTreeFileInTheWay = "a file is in the way";
inline constexpr std::string_view kTreeReplaced = "replaced by the source's entry";
inline constexpr std::string_view kTreePruneAfterCutListing =
    "a listing of the tree failed or was cut, so nothing is removed";
inline constexpr std::string_view kTreePruneEmptySource =
    "the source has no entries, so the target is not emptied";

inline constexpr std::string_view kWalkUnreadableLine = "a listing line that cannot be read";
inline constexpr std::string_view kWalkListingFailed = "the directory cannot be listed";
inline constexpr std::string_view kWalkListingCut = "the listing was cut";
inline constexpr std::string_view kWalkTooManyEntries = "more entries than a directory may have";
inline constexpr std::string_view kWalkReachedTwice = "a directory reached twice";
inline constexpr std::string_view kWalkTooDeep = "more than 64 levels below the root";
inline constexpr std::string_view kWalkUnusableName = "a name that cannot name an entry";

// ---- Directory trees: the command's lines ------------------------------------------------
/// "Downloading directory tree \"<remote>\" to \"<local>\":"
inline constexpr std::string_view kTreeDownloadHeading = "Downloading directory tree \"";
inline constexpr std::string_view kTreeHeadingTo = "\" to \"";
inline constexpr std::string_view kTreeNeedsLocalName =
    "A tree download of the root or the working directory needs a local directory name.";
/// "Making directory \"<path>\"", "Removing file \"<path>\"", ...
inline constexpr std::string_view kTreeMaking = "Making directory \"";
inline constexpr std::string_view kTreeRemovingFile = "Removing file \"";
inline constexpr std::string_view kTreeRemovingDirectory = "Removing directory \"";
inline constexpr std::string_view kTreeSkipping = "Skipping \"";
inline constexpr std::string_view kTreeEntryFailed = "Failed: \"";
/// Between the path and the reason of a skipped or failed entry: "\" (", reason, ")."
inline constexpr std::string_view kTreeReasonOpen = "\" (";
inline constexpr std::string_view kTreeReasonClose = ").";
inline constexpr std::string_view kTreeQuoteEnd = "\"";
/// Between the reason and the listing line that could not be read.
inline constexpr std::string_view kTreeLineShown = ": ";
inline constexpr std::string_view kTreeNothingRemoved = "Nothing removed: ";
inline constexpr std::string_view kTreeSentenceEnd = ".";
inline constexpr std::string_view kTreeLocalFailed = "a local file or directory call failed";
/// A preview's steps: "Would make directory \"<path>\"", "Would download \"<path>\" (<why>)."
inline constexpr std::string_view kTreeWouldMake = "Would make directory \"";
inline constexpr std::string_view kTreeWouldDownload = "Would download \"";
inline constexpr std::string_view kTreeWouldRemoveFile = "Would remove file \"";
inline constexpr std::string_view kTreeWouldRemoveDirectory = "Would remove directory \"";
inline constexpr std::string_view kExcludeRefused =
    "Exclude pattern refused: it is empty once its leading and trailing \"/\" are taken off.";
/// The summary: "N files total; N transferred; N up to date; N failed." with "; N removed"
/// before the full stop when anything was removed.
inline constexpr std::string_view kTreeTransferred = " transferred; ";
inline constexpr std::string_view kTreeUpToDate = " up to date; ";
inline constexpr std::string_view kTreeFailed = " failed";
inline constexpr std::string_view kTreeRemoved = "; ";
inline constexpr std::string_view kTreeRemovedWord = " removed";

}  // namespace pellux::exec_text
