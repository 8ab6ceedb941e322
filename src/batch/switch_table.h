#pragma once
// The one table of the yes/no switches: the keyword the batch turns one with, the setting it
// starts from, the environment variable that presets it and its help line. The keyword table
// takes its switch rows from here, and the failure file writes one state line per row, in the
// rows' order.
#include <array>
#include <string_view>

#include "batch/command.h"
#include "batch/help_line.h"
#include "batch/messages.h"
#include "core/settings.h"

namespace pellux {

struct SwitchRow {
  std::string_view keyword;  ///< lower case
  CommandKind kind;
  std::string_view choiceRejection;  ///< the parser's message before a value that is no yes/no
  /// The start value in RunSettings; the value in effect too, unless the client keeps that.
  bool RunSettings::*setting;
  std::string_view environment;  ///< PELLUX_ variable whose presence sets the start value
  bool environmentValue;         ///< what the variable's presence sets
  HelpLine help;
};

/// Built in a function, so the rows' shorthands stay out of the scope of every includer.
constexpr auto makeSwitchTable() {
  using CK = CommandKind;
  using HS = HelpSection;
  using RS = RunSettings;
  namespace bt = batch_text;
  return std::array{
      SwitchRow{"passive",
                CK::Passive,
                bt::kInvalidPassiveChoice,
                &RS::passive,
                "PELLUX_NOPASSIVE",
                false,
                {HS::StateCommands, 70,
                 "passive:<y[es]|n[o]> - set passive data transfer mode (default=enabled)\n"}},
      SwitchRow{"restart",
                CK::Restart,
                bt::kInvalidRestartChoice,
                &RS::restart,
                "PELLUX_NORESTART",
                false,
                {HS::StateCommands, 50,
                 "restart:<y[es]|n[o]> - set transfer resume attempts (default=enabled)\n"}},
      SwitchRow{"update",
                CK::Update,
                bt::kInvalidUpdateChoice,
                &RS::update,
                "PELLUX_UPDATE",
                true,
                {HS::StateCommands, 10,
                 "update:<y[es]|n[o]> - if yes, skip transfers when local and remote sizes "
                 "match\n"}},
      SwitchRow{"chkdate",
                CK::Chkdate,
                bt::kInvalidDateCheckChoice,
                &RS::chkdate,
                "PELLUX_CHKDATE",
                true,
                {HS::StateCommands, 20,
                 "chkdate:<y[es]|[n[o]> - if yes, skip transfers when last modification date\n"
                 "    and time are the same for local and remote files\n"}},
      SwitchRow{"tmstamp",
                CK::Tmstamp,
                bt::kInvalidTimestampChoice,
                &RS::tmstamp,
                "PELLUX_NOTIMESTAMP",
                false,
                {HS::StateCommands, 30,
                 "tmstamp:<y[es]|[n[o]> - if yes, retrieved files have last modification date\n"
                 "    set to that of server copy (if MDTM command supported; default=enabled)\n"}},
      SwitchRow{"utcstamp",
                CK::Utcstamp,
                bt::kInvalidUtcChoice,
                &RS::utcstamp,
                "PELLUX_UTCSTAMP",
                true,
                {HS::StateCommands, 40,
                 "utcstamp:<y[es]|[n[o]> - if yes, server timestamps are assumed to be UTC, and\n"
                 "    converted to local time (default=disabled)\n"}},
      SwitchRow{"status",
                CK::Status,
                bt::kInvalidStatusChoice,
                &RS::statusDisplay,
                "PELLUX_NOSTATUS",
                false,
                {HS::StateCommands, 60,
                 "status:<y[es]|n[o]> - set transfer status display (default=enabled)\n"}},
      SwitchRow{"epsv",
                CK::Epsv,
                bt::kInvalidEpsvChoice,
                &RS::epsv,
                "PELLUX_EPSV",
                true,
                {HS::Network, 30,
                 "epsv:<y[es]|n[o]> - EPSV and EPRT on IPv4 too; IPv6 always (default=no)\n"}},
      SwitchRow{"pipeline",
                CK::Pipeline,
                bt::kInvalidPipelineChoice,
                &RS::pipeline,
                "PELLUX_PIPELINE",
                true,
                {HS::Network, 40,
                 "pipeline:<y[es]|n[o]> - send a transfer's queries without waiting for each\n"
                 "    reply (default=no)\n"}},
  };
}

inline constexpr std::array kSwitches = makeSwitchTable();

constexpr bool switchRowsWellFormed() {
  for (const SwitchRow& row : kSwitches) {
    if (row.keyword.empty() || row.environment.empty() || !wellFormed(row.help)) return false;
  }
  return true;
}
static_assert(switchRowsWellFormed(), "a switch row lacks its keyword, variable or help line");

/// The row of a switch's kind, or nullptr for a kind that is no switch.
constexpr const SwitchRow* switchFor(CommandKind kind) {
  for (const SwitchRow& row : kSwitches) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

}  // namespace pellux
