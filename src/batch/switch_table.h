#pragma once
// The one table of the yes/no switches: the keyword the batch turns one with, the setting it
// starts from and the client's field that keeps it (for the switches the client reads), the
// PELLUX_ variable that presets it, the line that says it was turned, and its help line. The
// keyword table takes its switch rows from here, the switch commands and the client set-up read
// the fields, and the failure file writes one state line per row, in the rows' order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "batch/command.h"
#include "batch/help_line.h"
#include "core/settings.h"

namespace pellux {

struct SwitchRow {
  std::string_view keyword;          ///< lower case
  std::string_view choiceRejection;  ///< the parser's message before a value that is no yes/no
  /// The start value; the value in effect too, unless the client keeps that.
  bool RunSettings::*setting;
  /// The client's field that keeps the value in effect, or nullptr.
  bool ClientSwitches::*client;
  std::string_view environment;  ///< PELLUX_ variable whose presence sets the start value
  bool environmentValue;         ///< what the variable's presence sets
  /// The line a switch command prints, before "enabled." or "disabled.".
  std::string_view announcement;
  HelpLine help;
  /// The failure file states the switch always, or (for the later switches, so that the
  /// failure files of runs that never use them stay as they were) only while it is on.
  bool statedWhenOff;
};

/// Built in a function, so the rows' shorthands stay out of the scope of every includer.
constexpr auto makeSwitchTable() {
  using HS = HelpSection;
  using RS = RunSettings;
  using CS = ClientSwitches;
  // clang-format off
  return std::array{
      SwitchRow{"passive", "Invalid passive choice: ", &RS::passive, nullptr,
                "PELLUX_NOPASSIVE", false, "Passive mode transfers ",
                {HS::StateCommands, 70,
                 "passive:<y[es]|n[o]> - set passive data transfer mode (default=enabled)\n"}, true},
      SwitchRow{"restart", "Invalid restart choice: ", &RS::restart, nullptr,
                "PELLUX_NORESTART", false, "Transfer restart attempts ",
                {HS::StateCommands, 50,
                 "restart:<y[es]|n[o]> - set transfer resume attempts (default=enabled)\n"}, true},
      SwitchRow{"update", "Invalid update choice: ", &RS::update, nullptr,
                "PELLUX_UPDATE", true, "Skipping of same-size file transfers ",
                {HS::StateCommands, 10,
                 "update:<y[es]|n[o]> - if yes, skip transfers when local and remote sizes match\n"}, true},
      SwitchRow{"chkdate", "Invalid date check choice: ", &RS::chkdate, nullptr,
                "PELLUX_CHKDATE", true, "Skipping of same date/time file transfers ",
                {HS::StateCommands, 20,
                 "chkdate:<y[es]|[n[o]> - if yes, skip transfers when last modification date\n"
                 "    and time are the same for local and remote files\n"}, true},
      SwitchRow{"tmstamp", "Invalid timestamp choice: ", &RS::tmstamp, nullptr,
                "PELLUX_NOTIMESTAMP", false, "Downloaded file timestamping ",
                {HS::StateCommands, 30,
                 "tmstamp:<y[es]|[n[o]> - if yes, retrieved files have last modification date\n"
                 "    set to that of server copy (if MDTM command supported; default=enabled)\n"}, true},
      SwitchRow{"utcstamp", "Invalid UTC timestamp conversion choice: ", &RS::utcstamp, nullptr,
                "PELLUX_UTCSTAMP", true, "UTC timestamp conversion ",
                {HS::StateCommands, 40,
                 "utcstamp:<y[es]|[n[o]> - if yes, server timestamps are assumed to be UTC, and\n"
                 "    converted to local time (default=disabled)\n"}, true},
      SwitchRow{"status", "Invalid status choice: ", &RS::statusDisplay, &CS::statusDisplay,
                "PELLUX_NOSTATUS", false, "Status display ",
                {HS::StateCommands, 60,
                 "status:<y[es]|n[o]> - set transfer status display (default=enabled)\n"}, true},
      SwitchRow{"epsv", "Invalid epsv choice: ", &RS::epsv, &CS::epsv,
                "PELLUX_EPSV", true, "EPSV and EPRT on IPv4 ",
                {HS::Network, 30,
                 "epsv:<y[es]|n[o]> - EPSV and EPRT on IPv4 too; IPv6 always (default=no)\n"}, true},
      SwitchRow{"pipeline", "Invalid pipeline choice: ", &RS::pipeline, &CS::pipeline,
                "PELLUX_PIPELINE", true, "Pipelined commands ",
                {HS::Network, 40,
                 "pipeline:<y[es]|n[o]> - send a transfer's queries without waiting for each\n"
                 "    reply (default=no)\n"}, true},
      SwitchRow{"verify", "Invalid verify choice: ", &RS::verify, &CS::verify,
                "PELLUX_VERIFY", true, "Transfer verification ",
                {HS::Unattended, 40,
                 "verify:<y[es]|n[o]> - compare each binary transfer with the hash the server\n"
                 "    computes of its copy (HASH, XSHA512 ... XCRC), where it offers one\n"
                 "    (default=no)\n"}, false},
      SwitchRow{"atomic", "Invalid atomic choice: ", &RS::atomic, nullptr,
                "PELLUX_ATOMIC", true, "Atomic transfers ",
                {HS::Unattended, 60,
                 "atomic:<y[es]|n[o]> - get and put write to .<name>.pellux-part and rename it\n"
                 "    onto the name when the file is complete (default=no)\n"}, false},
      SwitchRow{"prune", "Invalid prune choice: ", &RS::prune, nullptr,
                "PELLUX_PRUNE", true, "Removal of what a tree's source lacks ", {}, false},
      SwitchRow{"preview", "Invalid preview choice: ", &RS::preview, nullptr,
                "PELLUX_PREVIEW", true, "Preview of tree commands ", {}, false},
  };
  // clang-format on
}

inline constexpr std::array kSwitches = makeSwitchTable();

constexpr bool switchRowsWellFormed() {
  if (kSwitches.size() > UINT8_MAX) return false;
  for (const SwitchRow& row : kSwitches) {
    if (row.keyword.empty() || row.setting == nullptr || row.environment.empty() ||
        row.announcement.empty() || !wellFormed(row.help)) {
      return false;
    }
  }
  return true;
}
static_assert(switchRowsWellFormed(), "a switch row lacks its keyword, setting, variable or texts");

/// The row of a switch command.
inline const SwitchRow& switchRowOf(const Command& command) {
  return kSwitches[command.setting < kSwitches.size() ? command.setting : 0];
}

/// A switch command, as the failure file's state lines write it.
inline Command switchCommand(std::size_t row, bool on) {
  Command command;
  command.kind = CommandKind::Switch;
  command.setting = static_cast<std::uint8_t>(row);
  command.flag = on;
  return command;
}

}  // namespace pellux
