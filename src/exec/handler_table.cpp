#include "exec/handler_table.h"

#include <array>
#include <cstddef>

#include "batch/keyword_table.h"

namespace pellux {
namespace {

using CK = CommandKind;
using OE = OwnEntries;
using RP = Repeat;

/// In the order of the kinds' numbers, so a kind finds its row by index.
constexpr std::array kHandlers{
    HandlerRow{CK::Cmd, loadCommandFile, OE::OnFailure, false, RP::Never},
    HandlerRow{CK::Get, getFiles, OE::OnFailure, true, RP::UnlessDataMoved},
    HandlerRow{CK::Put, putFiles, OE::OnFailure, true, RP::UnlessDataMoved},
    HandlerRow{CK::List, saveListing, OE::OnFailure, true, RP::Always},
    HandlerRow{CK::Type, setTransferType, OE::None, false, RP::Never},
    HandlerRow{CK::Nlist, saveListing, OE::OnFailure, true, RP::Always},
    HandlerRow{CK::Ren, renameFiles, OE::OnFailure, true, RP::BeforeSending},
    HandlerRow{CK::Locren, renameFiles, OE::OnFailure, false, RP::Never},
    HandlerRow{CK::Del, deleteFiles, OE::OnFailure, true, RP::BeforeSending},
    HandlerRow{CK::Locdel, deleteFiles, OE::OnFailure, false, RP::Never},
    HandlerRow{CK::Cwd, changeRemoteDirectory, OE::OnFailure, true, RP::Always},
    HandlerRow{CK::Pwd, saveWorkingDirectory, OE::None, true, RP::Always},
    HandlerRow{CK::Loccwd, changeLocalDirectory, OE::None, false, RP::Never},
    HandlerRow{CK::Sleep, sleepCountdown, OE::None, false, RP::Never},
    HandlerRow{CK::Switch, setSwitch, OE::None, false, RP::Never},
    HandlerRow{CK::Mkd, makeDirectories, OE::OnFailure, true, RP::Always},
    HandlerRow{CK::Locmkd, makeDirectories, OE::OnFailure, false, RP::Never},
    HandlerRow{CK::Rmd, removeDirectories, OE::OnFailure, true, RP::Always},
    HandlerRow{CK::Locrmd, removeDirectories, OE::OnFailure, false, RP::Never},
    HandlerRow{CK::Loccmd, runLocalCommand, OE::None, false, RP::Never},
    HandlerRow{CK::Log, switchLog, OE::All, false, RP::Never},
    HandlerRow{CK::Rcmd, remoteCommand, OE::None, true, RP::BeforeSending},
    HandlerRow{CK::Dgcmd, getByCommand, OE::OnFailure, true, RP::BeforeSending},
    HandlerRow{CK::Dpcmd, putByCommand, OE::OnFailure, true, RP::BeforeSending},
    HandlerRow{CK::Ifxq, testSemaphore, OE::All, false, RP::Never},
    HandlerRow{CK::Size, saveRemoteSize, OE::None, true, RP::Always},
    HandlerRow{CK::Getdir, getTree, OE::OnFailure, true, RP::Always},
    HandlerRow{CK::Exclude, setExcludePattern, OE::None, false, RP::Never},
};

// Row 0 must hold kind 0, and so on: Ren stands at index 6, so its number must be 6. A swapped,
// missing or doubled row breaks the match at the first index it shifts.
constexpr bool inKindOrder() {
  for (std::size_t i = 0; i < kHandlers.size(); ++i) {
    if (static_cast<std::size_t>(kHandlers[i].kind) != i) return false;
  }
  return true;
}
static_assert(inKindOrder(), "the handler rows must follow the kinds' numbers, without gaps");

/// Every keyword the parser accepts runs a handler.
constexpr bool servesEveryKeyword() {
  for (const keywords::KeywordRow& row : keywords::kTable) {
    if (static_cast<std::size_t>(row.kind) >= kHandlers.size()) return false;
  }
  // The loop catches a keyword whose kind lies past the last row; the equal counts also catch a
  // surplus row that no keyword kind stands for.
  return kHandlers.size() == keywords::kKindCount;
}
static_assert(servesEveryKeyword(), "a kind of the keyword table has no handler row");

/// A command that talks to the server may at least be sent again when nothing of it went out.
constexpr bool repeatsOnlyWhatTalks() {
  for (const HandlerRow& row : kHandlers) {
    if (row.talksToServer != (row.repeat != Repeat::Never)) return false;
  }
  return true;
}
static_assert(repeatsOnlyWhatTalks(), "a kind that talks to the server needs a repeat rule");

}  // namespace

// The index is not checked at run time, so the kind must be one of the enumerated ones. The
// reference is to a constant table and stays valid for the whole run.
const HandlerRow& handlerFor(CommandKind kind) { return kHandlers[static_cast<std::size_t>(kind)]; }

bool repeatsAfterSending(Repeat repeat, bool append, std::uint64_t attemptBytes) {
  switch (repeat) {
    case Repeat::Always:
      return true;
    case Repeat::UnlessDataMoved:
      // An append that moved data would add it twice.
      return !append || attemptBytes == 0;
    case Repeat::Never:
    case Repeat::BeforeSending:
      break;
  }
  return false;
}

}  // namespace pellux
