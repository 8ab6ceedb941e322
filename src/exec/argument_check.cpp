/*
 * Checks a command's server-bound texts ahead of sending: serverArguments pairs them with their
 * limits by command kind, and serverArgumentFault reports the first one that argumentFault turns
 * down.
 */
#include "exec/argument_check.h"

#include <vector>

#include "core/text.h"
#include "exec/base_name.h"
#include "ftp/ftp_client.h"

namespace pellux {
namespace {

// Borrows its text, so it must not outlive the operand it views.
struct ServerArgument {
  std::string_view text;
  std::size_t max;
};

/// The texts each kind sends, with the longest argument its command lines take.
std::vector<ServerArgument> serverArguments(const Command& c) {
  switch (c.kind) {
    case CommandKind::Get:
    case CommandKind::Del:
    case CommandKind::Size:
      if (c.isListForm()) return {};
      return {{c.operand1, kNameArgumentMax}};
    case CommandKind::Put:
      if (c.isListForm()) return {};
      // Without a second operand the base name of the first is what gets checked.
      return {{c.operand2.empty() ? baseName(c.operand1) : c.operand2, kNameArgumentMax}};
    case CommandKind::Ren:
      if (c.isListForm()) return {};
      return {{c.operand1, kNameArgumentMax}, {c.operand2, kNameArgumentMax}};
    case CommandKind::Mkd:
    case CommandKind::Rmd:
      if (c.isListForm()) return {};
      return {{c.operand1, kPathArgumentMax}};
    case CommandKind::Cwd:
      return {{c.operand1, kPathArgumentMax}};
    case CommandKind::List:
    case CommandKind::Nlist:
      return {{c.operand2, kListingMaskMax}};
    case CommandKind::Rcmd:
      if (c.isListForm()) return {};
      return {{c.operand1, kUserCommandMax}};
    case CommandKind::Dgcmd:
    case CommandKind::Dpcmd:
      if (c.operand1.starts_with('@')) return {};
      return {{c.operand1, kTransferCommandMax}};
    // Kinds not named above pass unchecked, so a new kind that sends an operand needs a case of
    // its own.
    default:
      return {};
  }
}

}  // namespace

std::optional<ArgumentFault> argumentFault(std::string_view text, std::size_t max) {
  // The rule the client's command lines follow, asked before anything is sent.
  if (commandLine({}, text, max)) return std::nullopt;
  // The refusal carries no reason, so the length decides: within the limit it is put down to a
  // line break. A text that is too long and also holds one counts as TooLong.
  return fitsIn(text, max) ? ArgumentFault::LineBreak : ArgumentFault::TooLong;
}

std::optional<ArgumentFault> serverArgumentFault(const Command& decoded) {
  for (const ServerArgument& argument : serverArguments(decoded)) {
    // The order of the list decides which fault is reported: for a rename, the first operand's
    // comes before the second's.
    if (const auto fault = argumentFault(argument.text, argument.max)) return fault;
  }
  return std::nullopt;
}

}  // namespace pellux
