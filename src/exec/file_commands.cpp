// del, ren, mkd, rmd and their local twins, on one name or on every entry of a list file.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "exec/entry_steps.h"
#include "exec/handler_support.h"
#include "exec/handler_table.h"
#include "exec/handlers.h"
#include "exec/messages.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

namespace text = exec_text;
using namespace handler_support;

/// Which failures of a handler get its own failure entry, and with which lines.
struct FailurePolicy {
  FailureCause cause;
  bool remoteEntryInSingle;  ///< local failures always get one
  bool remoteEntryInList;
  bool nameLineInList;  ///< the list line before the system's error text
};

constexpr FailurePolicy kDeletePolicy{FailureCause::DeleteFileFailure, false, false, true};
constexpr FailurePolicy kRenamePolicy{FailureCause::RenameFileFailure, false, true, true};
constexpr FailurePolicy kCreatePolicy{FailureCause::CreatePathFailure, true, true, false};
constexpr FailurePolicy kRemovePolicy{FailureCause::RemoveDirectoryFailure, true, true, true};

std::string_view whereWord(bool local) { return local ? text::kLocalWord : text::kRemoteWord; }

/// The handler's failure of an action: its cause with the error number of a local action, or
/// with the client's detail for a remote one (the server's reply, or what the connection came
/// to): the error number some earlier call left says nothing about the server.
Failure actionFailure(const Action& action, const FailurePolicy& policy, int error) {
  if (action.local) return Failure{policy.cause, error, true};
  const Failure& client = action.context.session.client.failure();
  return recast(client, policy.cause, client.detail);
}

/// Completes the action line; on failure records the handler's failure and writes its failure
/// entry where its policy asks for one, with the system's text of a local action's error.
EntryResult finishAction(const Action& action, const FailurePolicy& policy, bool succeeded) {
  const int error = platform::lastError();
  console::line(succeeded ? text::kDone : text::kFailed);
  if (succeeded) return EntryResult::Succeeded;
  const Failure failure = actionFailure(action, policy, error);
  action.context.failure.set(failure);
  const bool entry =
      action.local || (action.listMode ? policy.remoteEntryInList : policy.remoteEntryInSingle);
  if (!entry || !action.context.session.settings.logging) return EntryResult::Failed;
  SessionLog& log = action.context.session.log;
  const bool nameLine = action.listMode && policy.nameLineInList;
  const std::optional<std::string> systemText =
      failure.systemText ? std::optional<std::string>(platform::errorText(failure.detail))
                         : std::nullopt;
  if (nameLine) {
    log.failureEntry(failure, action.listLine, systemText);
  } else {
    log.failureEntry(failure, systemText);
  }
  return EntryResult::Failed;
}

EntryResult makeLocalDirectory(const Action& action, const std::string& name) {
  Session& session = action.context.session;
  const std::optional<platform::FileStatus> status = platform::fileStatus(name);
  if (status && status->isDirectory) {
    console::line(text::kSkipped);
    console::line(text::kDirectoryAlreadyExists);
    logPlainLine(session, text::kDirectoryAlreadyExists);
    return EntryResult::Succeeded;
  }
  // Anything else in the way (a file, a pipe, a device) keeps the directory from being made.
  if (status) {
    console::line(text::kFailed);
    console::line(text::kPathnameExistsAsFile);
    logFailure(session, FailureCause::CreatePathFailure, 0, text::kPathnameExistsAsFile);
    action.context.failure.set(FailureCause::CreatePathFailure, 0);
    return EntryResult::Failed;
  }
  return finishAction(action, kCreatePolicy, platform::makeDirectory(name));
}

using NameStep = EntryResult (*)(const Action&, const std::string&);
using EntryStep = std::function<EntryResult(const Action&, const ListEntry&)>;

/// A rename list entry needs its "=".
EntryResult renameListEntry(const Action& action, const ListEntry& entry) {
  if (entry.second) return renameOne(action, entry.name, *entry.second);
  console::line();
  console::line(std::string(text::kInvalidRenameCommand).append(entry.text));
  logFailure(action.context.session, FailureCause::BadCommandSyntax, 0, text::kBadRenameSyntax,
             entry.text);
  action.context.failure.set(FailureCause::BadCommandSyntax, 0);
  return EntryResult::Invalid;
}

/// Runs the step on every entry of the list and prints the summary; fails when an entry
/// failed or was invalid, the list could not be opened or a line could not be read. A remote
/// entry is tried again after a transient failure (/retry) when it failed before sending
/// anything, or after sending when its kind's row allows it (mkd and rmd: a second try only
/// finds it done or not).
CommandOutcome runList(HandlerContext& context, const Command& command, bool local,
                       std::string_view heading, std::string_view totalNoun, const EntryStep& act) {
  const std::string& listName = command.operand2;
  const Repeat repeat = handlerFor(command.kind).repeat;
  printListHeading(heading, listName);
  ListFileEntries list;
  if (!openList(context, list.reader(), listName)) return CommandOutcome::failure();
  const ListOutcome outcome = forEachEntry(context, list, [&](const ListEntry& entry) {
    const Action action{context, local, true, entry.text};
    if (local) return act(action, entry);
    return retriedEntry(
        context, [&] { return act(action, entry); },
        [&](std::uint64_t bytes) { return repeatsAfterSending(repeat, false, bytes); });
  });
  printSummary(outcome.counts, totalNoun, false);
  return CommandOutcome::of(outcome.succeeded);
}

/// A step on one name, run on list entries: the whole entry names it, "=" included.
CommandOutcome runNameList(HandlerContext& context, const Command& command, bool local,
                           std::string_view heading, std::string_view totalNoun, NameStep step) {
  return runList(
      context, command, local, heading, totalNoun,
      [step](const Action& action, const ListEntry& entry) { return step(action, entry.text); });
}

CommandOutcome outcomeOf(EntryResult result) {
  return CommandOutcome::of(result == EntryResult::Succeeded);
}

CommandOutcome runSingle(HandlerContext& context, bool local, const std::string& name,
                         NameStep act) {
  return outcomeOf(act(Action{context, local, false, {}}, name));
}

}  // namespace

EntryResult deleteOne(const Action& action, const std::string& name) {
  std::string line(text::kDeleting);
  line.append(whereWord(action.local)).append(text::kFileWordQuote).append(name);
  console::progress(line.append(text::kQuoteProgress));
  const bool done =
      action.local ? platform::removeFile(name) : action.context.session.client.deleteFile(name);
  return finishAction(action, kDeletePolicy, done);
}

EntryResult renameOne(const Action& action, const std::string& from, const std::string& to) {
  std::string line(text::kRenaming);
  line.append(whereWord(action.local)).append(text::kFileWordQuote).append(from);
  line.append(text::kQuoteToQuote).append(to);
  console::progress(line.append(text::kQuoteProgress));
  const bool done = action.local ? platform::renameFile(from, to)
                                 : action.context.session.client.renameFile(from, to);
  return finishAction(action, kRenamePolicy, done);
}

EntryResult makeOne(const Action& action, const std::string& name) {
  std::string line(action.local ? text::kCreatingLocalDirectory : text::kCreatingRemoteDirectory);
  console::progress(line.append(name).append(text::kQuoteProgress));
  if (action.local) return makeLocalDirectory(action, name);
  return finishAction(action, kCreatePolicy, action.context.session.client.makeDirectory(name));
}

EntryResult removeOne(const Action& action, const std::string& name) {
  std::string line(text::kRemoving);
  line.append(whereWord(action.local)).append(text::kDirectoryQuote).append(name);
  console::progress(line.append(text::kQuoteProgress));
  const bool done = action.local ? platform::removeDirectory(name)
                                 : action.context.session.client.removeDirectory(name);
  return finishAction(action, kRemovePolicy, done);
}

CommandOutcome deleteFiles(HandlerContext& context, const Command& command) {
  const bool local = command.kind == CommandKind::Locdel;
  if (!command.isListForm()) return runSingle(context, local, command.operand1, deleteOne);
  return runNameList(context, command, local, text::kReadingFilesToDelete, text::kFilesTotal,
                     deleteOne);
}

CommandOutcome renameFiles(HandlerContext& context, const Command& command) {
  const bool local = command.kind == CommandKind::Locren;
  if (!command.isListForm()) {
    const Action action{context, local, false, {}};
    return outcomeOf(renameOne(action, command.operand1, command.operand2));
  }
  return runList(context, command, local, text::kReadingFilesToRename, text::kFilesTotal,
                 renameListEntry);
}

CommandOutcome makeDirectories(HandlerContext& context, const Command& command) {
  const bool local = command.kind == CommandKind::Locmkd;
  if (!command.isListForm()) return runSingle(context, local, command.operand1, makeOne);
  return runNameList(context, command, local, text::kReadingDirectoriesToCreate,
                     text::kDirectoriesTotal, makeOne);
}

CommandOutcome removeDirectories(HandlerContext& context, const Command& command) {
  const bool local = command.kind == CommandKind::Locrmd;
  if (!command.isListForm()) return runSingle(context, local, command.operand1, removeOne);
  return runNameList(context, command, local, text::kReadingDirectoriesToRemove,
                     text::kDirectoriesTotal, removeOne);
}

}  // namespace pellux
