// getdir: a remote directory tree made a local copy of. The walk lists both sides, the plan
// says what to do, and its transfers go through the list runner and the list entry's transfer
// step, so that a tree's file is moved as a list's file is.
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "exec/entry_source.h"
#include "exec/entry_steps.h"
#include "exec/handler_support.h"
#include "exec/handler_table.h"
#include "exec/handlers.h"
#include "exec/local_tree.h"
#include "exec/messages.h"
#include "exec/parallel_list.h"
#include "exec/tree_plan.h"
#include "exec/tree_walk.h"
#include "ftp/features.h"
#include "ftp/listing.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/printable.h"

namespace pellux {
namespace {

namespace text = exec_text;
using namespace handler_support;

/// Zones lie at most 14 hours east of UTC: a listed "HH:MM" time read against a clock that far
/// ahead still finds its year.
constexpr std::int64_t kMostAheadZone = 14 * 3600;

/// update, chkdate and tmstamp do not apply to a tree's transfers: the plan has compared the
/// sides already, and the tree sets the server's time itself.
class TreeTransferSettings {
 public:
  explicit TreeTransferSettings(RunSettings& settings) : settings_(settings), saved_(settings) {
    settings_.update = false;
    settings_.chkdate = false;
    settings_.tmstamp = false;
  }
  ~TreeTransferSettings() {
    settings_.update = saved_.update;
    settings_.chkdate = saved_.chkdate;
    settings_.tmstamp = saved_.tmstamp;
  }
  TreeTransferSettings(const TreeTransferSettings&) = delete;
  TreeTransferSettings& operator=(const TreeTransferSettings&) = delete;

 private:
  RunSettings& settings_;
  RunSettings saved_;
};

std::string lastNonEmptyName(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  return name == "." || name == ".." ? std::string() : name;
}

std::string localPathOf(const std::string& root, const std::string& path) {
  return root.ends_with('/') ? root + path : root + "/" + path;
}

void tell(Session& session, const std::string& line) {
  console::line(line);
  logPlainLine(session, line);
}

void tellEntry(Session& session, std::string_view opening, std::string_view path,
               std::string_view reason, std::string_view listed = {}) {
  std::string line(opening);
  line.append(printable(path.empty() ? std::string_view(".") : path));
  line.append(text::kTreeReasonOpen).append(reason);
  if (!listed.empty()) line.append(text::kTreeLineShown).append(printable(listed));
  tell(session, line.append(text::kTreeReasonClose));
}

/// The exact UTC time of a remote file, asked quietly.
std::optional<std::time_t> exactRemoteTime(Session& session, const std::string& path) {
  return session.client.utcModificationTime(path);
}

/// What the remote walk found, with LIST times placed in UTC by the server's zone, learned
/// from one file listed with an "HH:MM" time and its MDTM.
TreeSide remoteSide(Session& session, const RemoteTreeWalk& walk, ListingFormat format) {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  std::int64_t offset = 0;
  if (format == ListingFormat::List) {
    for (const RemoteTreeWalk::ListedFile& file : walk.listedFiles()) {
      if (file.time.year != 0 || file.time.precision != ListedTime::Precision::Minute) continue;
      const auto listed = resolveListedTime(file.time, now + kMostAheadZone, 0);
      const auto exact = exactRemoteTime(session, file.path);
      if (listed && exact) offset = learnedOffset(listed->seconds, *exact);
      break;
    }
  }
  return walk.side(now + offset, offset);
}

struct WalkResult {
  RemoteTreeWalk walk;
  bool entered = false;  ///< the root could be entered
  ListingFormat format = ListingFormat::List;
};

/// Lists every directory of the tree from inside it, so that no name is misread on the
/// command line, and comes back to the root after each.
void walkRemote(Session& session, WalkResult& result, const std::string& root) {
  FtpClient& client = session.client;
  if (!client.changeDirectory(root)) return;
  result.entered = true;
  const std::string rootDirectory =
      client.workingDirectory().empty() ? root : client.workingDirectory();
  const auto& features = client.features();
  result.format = features && features->mlst ? ListingFormat::Mlsd : ListingFormat::List;
  while (const auto directory = result.walk.next()) {
    if (!directory->empty() && !client.changeDirectory(*directory)) {
      result.walk.failed(*directory);
      continue;
    }
    const auto listing = client.listDirectory(result.format, std::nullopt,
                                              [&] { return openDataConnection(session); });
    if (!directory->empty() && !client.changeDirectory(rootDirectory)) {
      // Lost its way: nothing more can be listed from the right place.
      result.walk.failed(*directory);
      while (const auto rest = result.walk.next()) result.walk.failed(*rest);
      result.entered = false;
      return;
    }
    if (listing) {
      result.walk.take(*directory, *listing);
    } else {
      result.walk.failed(*directory);
    }
  }
}

/// Asks the exact time of the files whose listed time could not decide, and plans again.
TreePlan settledPlan(Session& session, TreeSide& source, const TreeSide& target,
                     const TreeRules& rules) {
  TreePlan plan = planTree(source, target, rules);
  bool asked = false;
  for (const TreeStep& step : plan.steps) {
    if (step.kind != TreeStep::Kind::AskTime) continue;
    for (TreeEntry& entry : source.entries) {
      if (entry.path != step.path) continue;
      const auto exact = exactRemoteTime(session, step.path);
      entry.time = exact ? std::optional(TreeTime{*exact}) : std::nullopt;
      asked = true;
    }
  }
  if (!asked) return plan;
  plan = planTree(source, target, rules);
  // A time the server would not tell either: the file is moved rather than guessed at.
  for (TreeStep& step : plan.steps) {
    if (step.kind == TreeStep::Kind::AskTime)
      step = {TreeStep::Kind::Transfer, step.path, false, text::kTreeTimeUnknown};
  }
  return plan;
}

struct TreeCounts {
  std::uint64_t total = 0;
  std::uint64_t transferred = 0;
  std::uint64_t upToDate = 0;
  std::uint64_t failed = 0;
  std::uint64_t removed = 0;
};

void printTreeSummary(const TreeCounts& counts) {
  std::string line = decimal(counts.total);
  line.append(text::kFilesTotal).append(decimal(counts.transferred)).append(text::kTreeTransferred);
  line.append(decimal(counts.upToDate)).append(text::kTreeUpToDate);
  line.append(decimal(counts.failed)).append(text::kTreeFailed);
  if (counts.removed != 0) {
    line.append(text::kTreeRemoved).append(decimal(counts.removed)).append(text::kTreeRemovedWord);
  }
  console::line(line.append(text::kTreeSentenceEnd));
}

void record(HandlerContext& context, const std::string& path, CommandResult result) {
  if (context.entries == nullptr) return;
  EntryRecord entry{path, {}};
  entry.outcome.result = result;
  if (result == CommandResult::Failed) entry.outcome.cause = FailureCause::LocalWriteFailure;
  context.entries->entries.push_back(std::move(entry));
}

Transfer treeTransfer(const ListEntry& entry) {
  Transfer transfer{Direction::Download, false, true, entry.name, *entry.second};
  transfer.treeEntry = true;
  return transfer;
}

class TreeDownload {
 public:
  TreeDownload(HandlerContext& context, std::string localRoot, TreeSide source)
      : context_(context),
        session_(context.session),
        localRoot_(std::move(localRoot)),
        source_(std::move(source)) {}

  void problem(std::string_view path, std::string_view reason, std::string_view line = {}) {
    tellEntry(session_, text::kTreeEntryFailed, path, reason, line);
    record(context_, std::string(path), CommandResult::Failed);
    ++counts_.failed;
  }

  /// The steps the plan would take, each named, and its counts as a run would end with them.
  void preview(const TreePlan& plan) {
    counts_.total += plan.total;
    counts_.upToDate += plan.upToDate;
    for (const TreeStep& step : plan.steps) {
      switch (step.kind) {
        case TreeStep::Kind::MakeDirectory:
          tellEntry(session_, text::kTreeWouldMake, step.path, step.reason);
          break;
        case TreeStep::Kind::Transfer:
          tellEntry(session_, text::kTreeWouldDownload, step.path, step.reason);
          ++counts_.transferred;
          break;
        case TreeStep::Kind::Remove:
          tellEntry(session_,
                    step.directory ? text::kTreeWouldRemoveDirectory : text::kTreeWouldRemoveFile,
                    step.path, step.reason);
          ++counts_.removed;
          break;
        case TreeStep::Kind::Skip:
        case TreeStep::Kind::Fail:
          skipOrFail(step);
          break;
        case TreeStep::Kind::SetTime:
        case TreeStep::Kind::AskTime:
          break;
      }
    }
    refusedPruning(plan);
  }

  /// Directories, skips and failures in the plan's order, then the files, then removals.
  void carryOut(const TreePlan& plan) {
    counts_.total += plan.total;
    counts_.upToDate += plan.upToDate;
    std::vector<ListEntry> files;
    for (const TreeStep& step : plan.steps) {
      switch (step.kind) {
        case TreeStep::Kind::MakeDirectory:
          makeDirectory(step.path);
          break;
        case TreeStep::Kind::Transfer:
          files.push_back(ListEntry{step.path, step.path, localPathOf(localRoot_, step.path)});
          break;
        case TreeStep::Kind::Skip:
        case TreeStep::Kind::Fail:
          skipOrFail(step);
          break;
        case TreeStep::Kind::SetTime:
        case TreeStep::Kind::AskTime:
        case TreeStep::Kind::Remove:
          break;
      }
    }
    transfer(files);
    for (const TreeStep& step : plan.steps) {
      if (step.kind == TreeStep::Kind::Remove) remove(step);
    }
    refusedPruning(plan);
  }

  const TreeCounts& counts() const { return counts_; }
  bool succeeded() const { return counts_.failed == 0 && !abandoned_; }

 private:
  /// A link or device is named once and skipped; a failed entry counts as failed.
  void skipOrFail(const TreeStep& step) {
    if (step.kind == TreeStep::Kind::Fail) {
      problem(step.path, step.reason);
      return;
    }
    tellEntry(session_, text::kTreeSkipping, step.path, step.reason);
    record(context_, step.path, CommandResult::Skipped);
  }

  /// Pruning that would act on a partial listing or empty the target fails the command.
  void refusedPruning(const TreePlan& plan) {
    if (plan.pruneRefused.empty()) return;
    std::string line(text::kTreeNothingRemoved);
    tell(session_, line.append(plan.pruneRefused).append(text::kTreeSentenceEnd));
    ++counts_.failed;
  }

  void makeDirectory(const std::string& path) {
    std::string line(text::kTreeMaking);
    tell(session_, line.append(printable(path)).append(text::kTreeQuoteEnd));
    if (!platform::makeDirectory(localPathOf(localRoot_, path)))
      problem(path, text::kTreeLocalFailed);
  }

  void remove(const TreeStep& step) {
    std::string line(step.directory ? text::kTreeRemovingDirectory : text::kTreeRemovingFile);
    tell(session_, line.append(printable(step.path)).append(text::kTreeQuoteEnd));
    const std::string local = localPathOf(localRoot_, step.path);
    const bool removed =
        step.directory ? platform::removeDirectory(local) : platform::removeFile(local);
    if (!removed) {
      problem(step.path, text::kTreeLocalFailed);
      return;
    }
    ++counts_.removed;
    record(context_, step.path, CommandResult::Succeeded);
  }

  /// The time the local copy gets: the listing's when it is exact, else the server's MDTM.
  std::optional<std::time_t> timeFor(Session& session, const std::string& path) const {
    const auto found = times_.find(path);
    if (found != times_.end()) return found->second;
    return exactRemoteTime(session, path);
  }

  handler_support::EntryResult transferEntry(HandlerContext& context, const ListEntry& entry,
                                             const ListEntry* following) {
    const Transfer transfer = treeTransfer(entry);
    std::optional<Transfer> next;
    if (following != nullptr) next = treeTransfer(*following);
    const Repeat repeat = handlerFor(CommandKind::Get).repeat;
    const RunSettings& settings = context.session.settings;
    const EntryResult result = retriedEntry(
        context, [&] { return transferOne(context.session, transfer, next ? &*next : nullptr); },
        [&](std::uint64_t bytes) { return repeatsAfterSending(repeat, false, bytes); },
        settings.restart && settings.binary);
    if (result != EntryResult::Succeeded) return result;
    if (const auto time = timeFor(context.session, entry.name)) {
      platform::setFileTimes(transfer.local, *time);
    }
    return result;
  }

  void transfer(std::vector<ListEntry> files) {
    if (files.empty()) return;
    for (const TreeEntry& entry : source_.entries) {
      if (entry.type == EntryType::File && entry.time &&
          entry.time->precision == ListedTime::Precision::Second) {
        times_[entry.path] = static_cast<std::time_t>(entry.time->seconds);
      }
    }
    EntryList source(std::move(files));
    const TreeTransferSettings settings(session_.settings);
    const ListOutcome outcome = forEachEntryOfRun(
        context_, source,
        [&](HandlerContext& entryContext, const ListEntry& entry, const ListEntry* following) {
          return transferEntry(entryContext, entry, following);
        });
    counts_.transferred += outcome.counts.successful;
    counts_.failed += outcome.counts.failed + outcome.notTried;
    if (outcome.abandoned) {
      reportNotTried(context_, outcome, text::kFilesNotTried);
      abandoned_ = true;
    }
  }

  HandlerContext& context_;
  Session& session_;
  std::string localRoot_;
  TreeSide source_;
  std::map<std::string, std::time_t> times_;
  TreeCounts counts_;
  bool abandoned_ = false;
};

void printHeading(std::string_view remote, std::string_view local) {
  std::string line(text::kTreeDownloadHeading);
  line.append(printable(remote)).append(text::kTreeHeadingTo).append(printable(local));
  console::line(line.append(text::kListHeadingEnd));
}

bool downloadTree(HandlerContext& context, const std::string& remote, const std::string& local) {
  Session& session = context.session;
  printHeading(remote, local);
  if (local.empty()) {
    tell(session, std::string(text::kTreeNeedsLocalName));
    context.failure.set(FailureCause::BadCommandSyntax, 0);
    return false;
  }
  const std::vector<ExcludePattern>& excludes = session.treeExcludes;
  std::string before = session.client.workingDirectory();
  if (before.empty() && !session.client.printDirectory(before)) before.clear();
  WalkResult walked{RemoteTreeWalk(excludes)};
  walkRemote(session, walked, remote);
  if (!walked.entered) {
    std::string line(text::kTreeEntryFailed);
    tell(session, line.append(printable(remote)).append(text::kTreeQuoteEnd));
    return false;
  }
  TreeSide source = remoteSide(session, walked.walk, walked.format);
  LocalTree target = walkLocalTree(local, excludes);
  TreeRules rules;
  rules.direction = TreeDirection::Download;
  rules.excludes = excludes;
  rules.prune = session.settings.prune;
  rules.localNames =
      platform::reservesDeviceNames() ? LocalNameRules::Windows : LocalNameRules::Posix;
  const TreePlan plan = settledPlan(session, source, target.side, rules);
  TreeDownload run(context, local, source);
  for (const auto& problem : walked.walk.problems()) {
    run.problem(problem.path, problem.reason, problem.line);
  }
  for (const auto& problem : target.problems) run.problem(problem.path, problem.reason);
  bool rootReady = true;
  if (session.settings.preview) {
    run.preview(plan);
  } else if (target.rootMissing && !platform::makeDirectory(local)) {
    run.problem("", text::kTreeLocalFailed);
    rootReady = false;
  }
  if (rootReady && !session.settings.preview) run.carryOut(plan);
  // Back where the batch was, so the commands after it name what they named before.
  if (!before.empty()) session.client.changeDirectory(before);
  printTreeSummary(run.counts());
  return run.succeeded();
}

}  // namespace

CommandOutcome setExcludePattern(HandlerContext& context, const Command& command) {
  std::vector<ExcludePattern>& excludes = context.session.treeExcludes;
  if (command.operand1.empty()) {
    excludes.clear();
    return CommandOutcome::success();
  }
  auto pattern = ExcludePattern::parse(command.operand1);
  if (!pattern) {
    console::line(text::kExcludeRefused);
    context.failure.set(FailureCause::BadCommandSyntax, 0);
    return CommandOutcome::failure();
  }
  excludes.push_back(std::move(*pattern));
  return CommandOutcome::success();
}

CommandOutcome getTree(HandlerContext& context, const Command& command) {
  if (!ensureTransferType(context.session)) return CommandOutcome::failure();
  const std::string local =
      command.operand2.empty() ? lastNonEmptyName(command.operand1) : command.operand2;
  return CommandOutcome::of(downloadTree(context, command.operand1, local));
}

}  // namespace pellux
