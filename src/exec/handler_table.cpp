#include "exec/handler_table.h"

#include <array>
#include <cstddef>

#include "batch/keyword_table.h"

namespace pellux {
namespace {

using CK = CommandKind;
using OE = OwnEntries;

/// In the order of the kinds' numbers, so a kind finds its row by index.
constexpr std::array kHandlers{
    HandlerRow{CK::Cmd, loadCommandFile, OE::OnFailure},
    HandlerRow{CK::Get, getFiles, OE::OnFailure},
    HandlerRow{CK::Put, putFiles, OE::OnFailure},
    HandlerRow{CK::List, saveListing, OE::OnFailure},
    HandlerRow{CK::Type, setTransferType, OE::None},
    HandlerRow{CK::Nlist, saveListing, OE::OnFailure},
    HandlerRow{CK::Ren, renameFiles, OE::OnFailure},
    HandlerRow{CK::Locren, renameFiles, OE::OnFailure},
    HandlerRow{CK::Del, deleteFiles, OE::OnFailure},
    HandlerRow{CK::Locdel, deleteFiles, OE::OnFailure},
    HandlerRow{CK::Cwd, changeRemoteDirectory, OE::OnFailure},
    HandlerRow{CK::Pwd, saveWorkingDirectory, OE::None},
    HandlerRow{CK::Loccwd, changeLocalDirectory, OE::None},
    HandlerRow{CK::Sleep, sleepCountdown, OE::None},
    HandlerRow{CK::Switch, setSwitch, OE::None},
    HandlerRow{CK::Mkd, makeDirectories, OE::OnFailure},
    HandlerRow{CK::Locmkd, makeDirectories, OE::OnFailure},
    HandlerRow{CK::Rmd, removeDirectories, OE::OnFailure},
    HandlerRow{CK::Locrmd, removeDirectories, OE::OnFailure},
    HandlerRow{CK::Loccmd, runLocalCommand, OE::None},
    HandlerRow{CK::Log, switchLog, OE::All},
    HandlerRow{CK::Rcmd, remoteCommand, OE::None},
    HandlerRow{CK::Dgcmd, getByCommand, OE::OnFailure},
    HandlerRow{CK::Dpcmd, putByCommand, OE::OnFailure},
    HandlerRow{CK::Ifxq, testSemaphore, OE::All},
    HandlerRow{CK::Size, saveRemoteSize, OE::None},
};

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
  return kHandlers.size() == keywords::kKindCount;
}
static_assert(servesEveryKeyword(), "a kind of the keyword table has no handler row");

}  // namespace

const HandlerRow& handlerFor(CommandKind kind) { return kHandlers[static_cast<std::size_t>(kind)]; }

}  // namespace pellux
