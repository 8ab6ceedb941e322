// get, appget, put and appput: single files and list files, with the skip-and-restart check
// and the time-stamping of downloads.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "exec/atomic_transfer.h"
#include "exec/base_name.h"
#include "exec/entry_steps.h"
#include "exec/handler_support.h"
#include "exec/handler_table.h"
#include "exec/handlers.h"
#include "exec/messages.h"
#include "exec/parallel_list.h"
#include "exec/verification.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/printable.h"

namespace pellux {
namespace {

namespace text = exec_text;
using namespace handler_support;

/// Where the bytes go on this side: the temporary of an atomic download, else the local name.
const std::string& localPath(const Transfer& transfer) {
  const bool atomic = transfer.direction == Direction::Download && transfer.temporary;
  return atomic ? *transfer.temporary : transfer.local;
}

/// Where the bytes go on the server: the temporary of an atomic upload, else the remote name.
const std::string& remotePath(const Transfer& transfer) {
  const bool atomic = transfer.direction == Direction::Upload && transfer.temporary;
  return atomic ? *transfer.temporary : transfer.remote;
}

Transfer atomicForm(const Session& session, Transfer transfer) {
  const bool download = transfer.direction == Direction::Download;
  transfer.temporary =
      atomicTemporary(session, transfer.append, download ? transfer.local : transfer.remote);
  return transfer;
}

struct CheckResult {
  bool skip = false;
  std::uint64_t offset = 0;
  /// The size SIZE reported, when it was asked and answered (0 for an empty file).
  std::optional<std::uint64_t> remoteSize;
  /// Set when chkdate asked MDTM: the time, or 0 when the server gave none.
  std::optional<std::time_t> remoteTime;
};

void announceSkip(Session& session, std::string_view message, const std::string& remote) {
  std::string line(message);
  line.append(remote).append("\"");
  console::line(line);
  logPlainLine(session, line);
}

/// MDTM's answer, or 0 when the server gave none; a time of 0 is neither compared nor set.
std::time_t remoteTimeOf(Session& session, const std::string& remote) {
  return session.client.modificationTime(remote, session.settings.utcstamp).value_or(0);
}

bool localIsUpToDate(Direction direction, std::time_t remoteTime, std::time_t localTime) {
  return direction == Direction::Upload ? remoteTime >= localTime : localTime >= remoteTime;
}

std::uint64_t restartOffset(Direction direction, std::uint64_t remoteSize,
                            std::uint64_t localSize) {
  if (direction == Direction::Upload) return remoteSize < localSize ? remoteSize : 0;
  return localSize < remoteSize ? localSize : 0;
}

bool isResumable(const RunSettings& settings, const Transfer& transfer) {
  // An append sends or takes the whole file: resuming it would leave out its beginning.
  return settings.restart && settings.binary && !transfer.append;
}

/// Whether the skip-and-restart check asks the server anything.
bool checksFirst(const RunSettings& settings, const Transfer& transfer) {
  return isResumable(settings, transfer) || settings.update || settings.chkdate;
}

/// Where a resume starts. An atomic transfer resumes the partial file in its temporary;
/// update and chkdate still compare the real names.
std::uint64_t resumeOffset(Session& session, const Transfer& transfer, std::uint64_t remoteSize,
                           std::uint64_t localSize) {
  if (!transfer.temporary) return restartOffset(transfer.direction, remoteSize, localSize);
  if (transfer.direction == Direction::Download) {
    const auto partial = platform::fileStatus(*transfer.temporary);
    return restartOffset(transfer.direction, remoteSize, partial ? partial->size : 0);
  }
  const std::uint64_t partial = session.client.fileSize(*transfer.temporary).value_or(0);
  return restartOffset(transfer.direction, partial, localSize);
}

CheckResult checkSkipAndRestart(Session& session, const Transfer& transfer) {
  const RunSettings& settings = session.settings;
  const bool resumable = isResumable(settings, transfer);
  CheckResult result;
  if (!checksFirst(settings, transfer)) return result;
  bool outOfDate = false;
  if (settings.chkdate) {
    const std::time_t remoteTime = remoteTimeOf(session, transfer.remote);
    result.remoteTime = remoteTime;
    const auto status = platform::fileStatus(transfer.local);
    if (remoteTime != 0 && status) {
      if (localIsUpToDate(transfer.direction, remoteTime, status->modified)) {
        announceSkip(session, text::kSkippingUpToDate, transfer.remote);
        result.skip = true;
        return result;
      }
      // The target is an older version, not the beginning of this one.
      outOfDate = true;
    }
  }
  result.remoteSize = session.client.fileSize(transfer.remote);
  // An empty remote file gives nothing to skip or resume, like one whose size is unknown.
  const std::uint64_t remoteSize = result.remoteSize.value_or(0);
  // An atomic upload's partial is its temporary on the server, whatever the target holds.
  const bool partialUploadElsewhere = transfer.temporary && transfer.direction == Direction::Upload;
  if (remoteSize == 0 && !partialUploadElsewhere) return result;
  const auto status = platform::fileStatus(transfer.local);
  const std::uint64_t localSize = status ? status->size : 0;
  if (remoteSize != 0 && settings.update && !settings.chkdate && remoteSize == localSize) {
    announceSkip(session, text::kSkippingSameSized, transfer.remote);
    result.skip = true;
  } else if (resumable && (!outOfDate || transfer.temporary)) {
    // An out-of-date target is no beginning of this file; an atomic partial may be.
    result.offset = resumeOffset(session, transfer, remoteSize, localSize);
  }
  return result;
}

void announce(const Session& session, const Transfer& transfer) {
  const bool download = transfer.direction == Direction::Download;
  const std::string& first = download ? transfer.remote : transfer.local;
  const std::string& second = download ? transfer.local : transfer.remote;
  std::string line(transfer.append ? text::kAppendingDataFrom
                                   : (download ? text::kDownloading : text::kUploading));
  line.append(typeWord(session.settings.binary)).append(text::kFileQuote).append(first);
  if (transfer.treeEntry || second == baseName(first)) {
    line.append(download ? text::kFromServer : text::kToServer);
  } else {
    line.append(text::kAsQuote).append(second);
    line.append(download ? text::kAsFromServer : text::kAsToServer);
  }
  console::line(line);
}

void printFailureLine(const Session& session, const Transfer& transfer) {
  const FtpClient& client = session.client;
  const Failure& failure = client.failure();
  const std::uint16_t code = client.reply.codes[0];
  const bool download = transfer.direction == Direction::Download;
  const std::string_view verb = download          ? text::kRetrWord
                                : transfer.append ? text::kAppeWord
                                                  : text::kStorWord;
  // A stall is no answer of the server's: "response = 150" would name the wrong cause.
  if (failure.cause == FailureCause::HostTimeout) {
    console::line(std::string(verb).append(text::kCommandTimedOut));
    return;
  }
  if (failure.cause == FailureCause::BadCommandSyntax) {
    console::line(text::kNameNotSent);
    return;
  }
  // The client has printed "Transfer incomplete - ..." or "Size check failed - ..." instead.
  if (failure.cause == FailureCause::IncompleteTransfer) return;
  if (download) {
    // RETR itself succeeded: "response = 150" would blame the server for a full disk.
    const bool writing = failure.cause == FailureCause::LocalWriteFailure;
    if (writing || failure.cause == FailureCause::LocalOpenFailure) {
      std::string line(writing ? text::kLocalWriteFailed : text::kLocalOpenFailed);
      line.append(localPath(transfer)).append(text::kLocalFailureReason);
      line.append(platform::errorText(failure.detail));
      console::line(line.append(text::kSentenceEnd));
      return;
    }
    console::line(text::commandFailedLine(verb, failure, code));
    return;
  }
  if (transfer.listEntry || failure.cause == FailureCause::ServerReplyFailure ||
      !transportText(failure.transport).empty()) {
    console::line(text::commandFailedLine(verb, failure, code));
    return;
  }
  console::line();
  console::line(text::kSocketErrorLine);
}

/// Gives the downloaded file the server's time: the one chkdate found, or a fresh MDTM.
void stampLocalFile(Session& session, const Transfer& transfer,
                    std::optional<std::time_t> knownTime) {
  const std::time_t remoteTime = knownTime ? *knownTime : remoteTimeOf(session, transfer.remote);
  if (remoteTime != 0) platform::setFileTimes(localPath(transfer), remoteTime);
}

/// The console line and the log line of a resume that did not happen.
void explainWholeFile(Session& session, ResumeCheck found) {
  const std::string_view line =
      found == ResumeCheck::Differs ? text::kPartialDiffers : text::kPartialUnchecked;
  console::line(line);
  logPlainLine(session, line);
}

bool runTransfer(Session& session, const Transfer& transfer, std::uint64_t offset,
                 std::optional<std::uint64_t> remoteSize, TransferDigest* digest) {
  FtpClient& client = session.client;
  if (transfer.direction == Direction::Upload) {
    // An append is checked against the size it added to, when that was asked.
    return client.storeFile(transfer.local, remotePath(transfer), offset, transfer.append,
                            transfer.append ? remoteSize : std::nullopt, digest);
  }
  // A short binary transfer must not pass for a complete one when the size is known.
  std::optional<std::uint64_t> expectedSize;
  if (session.settings.binary && !transfer.append) expectedSize = remoteSize;
  return client.retrieveFile(transfer.remote, localPath(transfer), offset, transfer.append,
                             expectedSize, digest);
}

/// The transfer at the offset the sizes gave. It resumes only when the partial file is a
/// prefix of the source: an upload compares the remote tail first, a download the overlap it
/// asks for before the offset. Otherwise the whole file goes, after one line that says why.
EntryResult transferChecked(Session& session, const Transfer& transfer, std::uint64_t offset,
                            std::optional<std::uint64_t> remoteSize, TransferDigest* digest) {
  FtpClient& client = session.client;
  if (transfer.direction == Direction::Upload && offset != 0) {
    const ResumeCheck found = client.checkRemoteTail(remotePath(transfer), transfer.local, offset,
                                                     [&] { return openDataConnection(session); });
    if (found != ResumeCheck::Matches) {
      explainWholeFile(session, found);
      offset = 0;
    }
  }
  if (!openDataConnection(session)) return EntryResult::Abandon;
  announce(session, transfer);
  bool done = runTransfer(session, transfer, offset, remoteSize, digest);
  if (!done && transfer.direction == Direction::Download && offset != 0 &&
      client.resumeCheck() != ResumeCheck::Matches) {
    explainWholeFile(session, client.resumeCheck());
    if (!openDataConnection(session)) return EntryResult::Abandon;
    done = runTransfer(session, transfer, 0, remoteSize, digest);
  }
  if (!done) {
    printFailureLine(session, transfer);
    return EntryResult::Failed;
  }
  return EntryResult::Succeeded;
}

/// The queries an entry makes before its transfer (and the time stamp's after it), in the
/// order of checkSkipAndRestart: none of their replies decides whether another is sent.
std::vector<FtpClient::Query> queriesOf(const Session& session, const Transfer& transfer) {
  using Kind = FtpClient::Query::Kind;
  const RunSettings& settings = session.settings;
  std::vector<FtpClient::Query> queries;
  if (settings.chkdate) queries.push_back({Kind::ModificationTime, transfer.remote});
  if (checksFirst(settings, transfer)) queries.push_back({Kind::Size, transfer.remote});
  if (transfer.direction == Direction::Upload && transfer.temporary &&
      isResumable(settings, transfer)) {
    queries.push_back({Kind::Size, *transfer.temporary});
  }
  // A single download stamps the time chkdate found; a list entry asks again.
  const bool stamps = transfer.direction == Direction::Download && settings.tmstamp;
  if (stamps && (!settings.chkdate || transfer.listEntry)) {
    queries.push_back({Kind::ModificationTime, transfer.remote});
  }
  if (settings.passive) queries.push_back({Kind::PassiveData});
  return queries;
}

/// While it lives, the entry's queries are sent ahead (with the pipeline switch on), and the
/// next entry's behind its transfer's data; at its end nothing of its own is owed any more.
class QueriesSentAhead {
 public:
  QueriesSentAhead(Session& session, const Transfer& transfer, const Transfer* next)
      : client_(session.client) {
    client_.sendAhead(queriesOf(session, transfer));
    // An atomic upload renames its file after the store: the next entry's queries wait.
    const bool renamesAfter =
        transfer.direction == Direction::Upload && transfer.temporary.has_value();
    if (next == nullptr || renamesAfter) return;
    if (transfer.direction == Direction::Download) {
      client_.sendAheadAfterData(queriesOf(session, *next));
    } else {
      client_.sendAheadAfterStore(queriesOf(session, *next));
    }
  }
  ~QueriesSentAhead() { client_.settleAhead(); }
  QueriesSentAhead(const QueriesSentAhead&) = delete;
  QueriesSentAhead& operator=(const QueriesSentAhead&) = delete;

 private:
  FtpClient& client_;
};

/// A failed atomic transfer names its temporary, where a rerun resumes, when it may hold data.
EntryResult keepingTemporary(Session& session, const Transfer& transfer, EntryResult result) {
  if (result != EntryResult::Failed || !transfer.temporary) return result;
  const bool download = transfer.direction == Direction::Download;
  // A name refused before it was sent, or a local file that could not be read, left nothing.
  const FailureCause cause = session.client.failure().cause;
  if (cause == FailureCause::BadCommandSyntax || cause == FailureCause::LocalOpenFailure) {
    return result;
  }
  if (download && !platform::fileExists(*transfer.temporary)) return result;
  nameKeptTemporary(session, *transfer.temporary);
  return result;
}

/// An atomic transfer's complete file onto its real name.
bool moveIntoPlace(Session& session, const Transfer& transfer) {
  if (!transfer.temporary) return true;
  if (transfer.direction == Direction::Download) {
    return moveDownloadIntoPlace(session, *transfer.temporary, transfer.local);
  }
  return moveUploadIntoPlace(session, *transfer.temporary, transfer.remote);
}

}  // namespace

EntryResult transferOne(Session& session, const Transfer& given, const Transfer* next,
                        std::string_view* verification) {
  const bool upload = given.direction == Direction::Upload;
  if (upload && !given.append && refusesRemoteTemporary(session, given.remote)) {
    return EntryResult::Failed;
  }
  const Transfer transfer = atomicForm(session, given);
  // The queries sent ahead name the next entry's temporary: it lives as long as they do.
  std::optional<Transfer> following;
  if (next != nullptr) following = atomicForm(session, *next);
  // An append moves part of the file: its bytes are no digest of the whole.
  const bool verifying = verification != nullptr && session.client.switches().verify;
  if (verifying) *verification = exec_text::kNoVerification;
  // Asked before this entry's queries go out ahead of it: FEAT's reply would come after theirs.
  std::optional<TransferDigest> digest;
  if (verifying && !transfer.append) digest = plannedDigest(session);
  const QueriesSentAhead ahead(session, transfer, following ? &*following : nullptr);
  const CheckResult check = checkSkipAndRestart(session, transfer);
  if (check.skip) return EntryResult::Skipped;
  const EntryResult result = transferChecked(session, transfer, check.offset, check.remoteSize,
                                             digest ? &*digest : nullptr);
  if (result != EntryResult::Succeeded) return keepingTemporary(session, transfer, result);
  if (transfer.direction == Direction::Download && session.settings.tmstamp) {
    stampLocalFile(session, transfer, transfer.listEntry ? std::nullopt : check.remoteTime);
  }
  if (digest) {
    const Verification verified =
        verifyTransfer(session, *digest, remotePath(transfer), localPath(transfer),
                       transfer.direction == Direction::Download);
    *verification = verified.name;
    if (verified.result == VerifyResult::Mismatch || verified.result == VerifyResult::Failed) {
      return keepingTemporary(session, transfer, EntryResult::Failed);
    }
  }
  return moveIntoPlace(session, transfer) ? EntryResult::Succeeded : EntryResult::Failed;
}

namespace {

Transfer singleTransfer(Direction direction, bool append, const std::string& first,
                        const std::string& second) {
  std::string derived = second.empty() ? std::string(baseName(first)) : second;
  if (direction == Direction::Download) return {direction, append, false, first, derived};
  return {direction, append, false, derived, first};
}

bool transferList(HandlerContext& context, Direction direction, bool append,
                  const std::string& listName) {
  Session& session = context.session;
  printListHeading(direction == Direction::Download ? text::kReadingFilesToDownload
                                                    : text::kReadingFilesToUpload,
                   listName);
  ListFileEntries list;
  if (!openList(context, list.reader(), listName)) return false;
  const Repeat repeat =
      handlerFor(direction == Direction::Download ? CommandKind::Get : CommandKind::Put).repeat;
  // A list of names may come from a server's listing: it never picks where a file goes.
  const auto unsafe = [&](const Transfer& transfer) {
    return direction == Direction::Download && !isListSafeLocalName(transfer.local);
  };
  const auto each = [&](HandlerContext& entryContext, const ListEntry& entry,
                        const ListEntry* following) {
    const Transfer transfer = listTransfer(direction, append, entry);
    if (entryContext.entries != nullptr && entryContext.session.client.switches().verify) {
      entryContext.entries->verification = text::kNoVerification;
    }
    if (unsafe(transfer)) {
      console::line(std::string(text::kUnsafeLocalName) + printable(transfer.local) +
                    std::string(text::kUnsafeLocalNameEnd));
      entryContext.failure.set(FailureCause::BadCommandSyntax, 0);
      return EntryResult::Failed;
    }
    std::optional<Transfer> next;
    if (following != nullptr) next = listTransfer(direction, append, *following);
    const Transfer* const known = next && !unsafe(*next) ? &*next : nullptr;
    std::string_view verification;
    const EntryResult result = retriedEntry(
        entryContext,
        [&] { return transferOne(entryContext.session, transfer, known, &verification); },
        [&](std::uint64_t bytes) { return repeatsAfterSending(repeat, transfer.append, bytes); },
        isResumable(entryContext.session.settings, transfer));
    if (entryContext.entries != nullptr) entryContext.entries->verification = verification;
    return result;
  };
  const ListOutcome outcome = forEachEntryOfRun(context, list, each);
  if (outcome.abandoned) {
    reportNotTried(context, outcome, text::kFilesNotTried);
    return false;
  }
  printSummary(outcome.counts, text::kFilesTotal,
               session.settings.update || session.settings.chkdate);
  return outcome.succeeded;
}

/// operand1 names the first file (remote for get, local for put) and operand2 the second, or
/// operand1 is empty and operand2 names the list; the flag asks to append.
CommandOutcome transferFiles(HandlerContext& context, Direction direction, const Command& command) {
  // A put whose temporary cannot be named fails before its TYPE goes out.
  const bool singlePut = direction == Direction::Upload && !command.isListForm() && !command.flag;
  if (singlePut &&
      refusesRemoteTemporary(
          context.session,
          singleTransfer(direction, false, command.operand1, command.operand2).remote)) {
    return CommandOutcome::failure();
  }
  if (!ensureTransferType(context.session)) return CommandOutcome::failure();
  if (command.isListForm()) {
    return CommandOutcome::of(transferList(context, direction, command.flag, command.operand2));
  }
  std::string_view verification;
  const EntryResult result = transferOne(
      context.session, singleTransfer(direction, command.flag, command.operand1, command.operand2),
      nullptr, &verification);
  CommandOutcome outcome =
      CommandOutcome::of(result == EntryResult::Succeeded || result == EntryResult::Skipped);
  outcome.skipped = result == EntryResult::Skipped;
  outcome.verification = verification;
  return outcome;
}

}  // namespace

Transfer listTransfer(Direction direction, bool append, const ListEntry& entry) {
  std::string second = entry.second ? *entry.second : std::string(baseName(entry.name));
  if (direction == Direction::Download) return {direction, append, true, entry.name, second};
  return {direction, append, true, std::move(second), entry.name};
}

CommandOutcome getFiles(HandlerContext& context, const Command& command) {
  return transferFiles(context, Direction::Download, command);
}

CommandOutcome putFiles(HandlerContext& context, const Command& command) {
  return transferFiles(context, Direction::Upload, command);
}

}  // namespace pellux
