#pragma once
// The one table of keywords, kinds and value forms. The parser and renderCommand both read
// it, so a keyword cannot be accepted in one form and written back in another.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "batch/command.h"
#include "batch/messages.h"
#include "batch/switch_table.h"

namespace pellux::keywords {

/// How a keyword's value is read into the fields and written back.
enum class ValueForm {
  Plain,          ///< operand1 = value
  OptionalPair,   ///< name[=other]: operand1, operand2 (empty without "=")
  RequiredPair,   ///< name=other, the "=" required
  TransferType,   ///< ascii, a, binary, b, image, i -> flag
  SleepTime,      ///< operand1 = value, its leading integer not 0
  YesNo,          ///< yes, y, no, n -> flag
  ShellCommand,   ///< command[=codes] -> operand1, successCodes (default "0")
  LogFile,        ///< log: [file] -> operand2, the default log name when empty
  Ignored,        ///< nolog: the value is dropped and the keyword is written alone
  RemoteCommand,  ///< command=codes[=file] -> operand1, successCodes, operand3
};

struct KeywordRow {
  std::string_view keyword;  ///< lower case
  CommandKind kind;
  ValueForm form;
  bool listForm;                       ///< a value beginning with "@" names a list file
  bool flag;                           ///< the Command::flag this keyword stands for
  std::string_view choicePrefix = {};  ///< yes/no rejection prefix
  std::uint8_t setting = 0;            ///< a switch's row in the switch table
};

/// The value is the flag for these forms; otherwise the flag tells the keywords apart.
constexpr bool flagFromValue(ValueForm form) {
  return form == ValueForm::YesNo || form == ValueForm::TransferType;
}

/// The rows of every command but the switches. Built in a function, so the rows' shorthands
/// stay out of the scope of every includer.
constexpr auto makeCommandRows() {
  using VF = ValueForm;
  using CK = CommandKind;
  return std::array{
      KeywordRow{"cmd", CK::Cmd, VF::Plain, false, false},
      KeywordRow{"appcmd", CK::Cmd, VF::Plain, false, true},
      KeywordRow{"get", CK::Get, VF::OptionalPair, true, false},
      KeywordRow{"appget", CK::Get, VF::OptionalPair, true, true},
      KeywordRow{"put", CK::Put, VF::OptionalPair, true, false},
      KeywordRow{"appput", CK::Put, VF::OptionalPair, true, true},
      KeywordRow{"list", CK::List, VF::OptionalPair, false, false},
      KeywordRow{"type", CK::Type, VF::TransferType, false, false},
      KeywordRow{"nlist", CK::Nlist, VF::OptionalPair, false, false},
      KeywordRow{"ren", CK::Ren, VF::RequiredPair, true, false},
      KeywordRow{"locren", CK::Locren, VF::RequiredPair, true, false},
      KeywordRow{"del", CK::Del, VF::Plain, true, false},
      KeywordRow{"locdel", CK::Locdel, VF::Plain, true, false},
      KeywordRow{"cwd", CK::Cwd, VF::Plain, false, false},
      KeywordRow{"pwd", CK::Pwd, VF::Plain, false, false},
      KeywordRow{"loccwd", CK::Loccwd, VF::Plain, false, false},
      KeywordRow{"sleep", CK::Sleep, VF::SleepTime, false, false},
      KeywordRow{"mkd", CK::Mkd, VF::Plain, true, false},
      KeywordRow{"locmkd", CK::Locmkd, VF::Plain, true, false},
      KeywordRow{"rmd", CK::Rmd, VF::Plain, true, false},
      KeywordRow{"locrmd", CK::Locrmd, VF::Plain, true, false},
      KeywordRow{"loccmd", CK::Loccmd, VF::ShellCommand, false, false},
      KeywordRow{"log", CK::Log, VF::LogFile, false, true},
      KeywordRow{"nolog", CK::Log, VF::Ignored, false, false},
      KeywordRow{"rcmd", CK::Rcmd, VF::RemoteCommand, true, false},
      KeywordRow{"dgcmd", CK::Dgcmd, VF::RequiredPair, false, false},
      KeywordRow{"dgappcmd", CK::Dgcmd, VF::RequiredPair, false, true},
      KeywordRow{"dpcmd", CK::Dpcmd, VF::RequiredPair, false, false},
      KeywordRow{"ifxq", CK::Ifxq, VF::Plain, false, false},
      KeywordRow{"size", CK::Size, VF::RequiredPair, false, false},
      KeywordRow{"getdir", CK::Getdir, VF::OptionalPair, false, false},
      KeywordRow{"exclude", CK::Exclude, VF::Plain, false, false},
  };
}

/// The command rows, then one row per switch of the switch table.
constexpr auto makeTable() {
  constexpr auto commands = makeCommandRows();
  std::array<KeywordRow, commands.size() + kSwitches.size()> rows{};
  std::size_t at = 0;
  for (const KeywordRow& row : commands) rows[at++] = row;
  for (std::size_t i = 0; i < kSwitches.size(); ++i) {
    const SwitchRow& row = kSwitches[i];
    rows[at++] = {row.keyword,         CommandKind::Switch,         ValueForm::YesNo, false, false,
                  row.choiceRejection, static_cast<std::uint8_t>(i)};
  }
  return rows;
}

inline constexpr std::array kTable = makeTable();

inline constexpr std::size_t kKindCount = 28;

/// Every kind has a keyword, so every parsed command can be written back.
constexpr bool everyKindHasKeyword() {
  for (std::size_t kind = 0; kind < kKindCount; ++kind) {
    bool found = false;
    for (const KeywordRow& row : kTable) {
      found = found || static_cast<std::size_t>(row.kind) == kind;
    }
    if (!found) return false;
  }
  return true;
}
static_assert(everyKindHasKeyword());

/// The yes/no words and the type words of the values, lower case.
struct WordValue {
  std::string_view word;
  bool value;
};
inline constexpr std::array kYesNoWords{WordValue{"yes", true}, WordValue{"y", true},
                                        WordValue{"no", false}, WordValue{"n", false}};
inline constexpr std::array kTypeWords{WordValue{"ascii", false}, WordValue{"a", false},
                                       WordValue{"binary", true}, WordValue{"b", true},
                                       WordValue{"image", true},  WordValue{"i", true}};

/// The row for a keyword written in any letter case (without "!"), or nullptr.
const KeywordRow* findKeyword(std::string_view keyword);
/// The row whose keyword renders the command: by its kind, and its flag or its switch.
const KeywordRow& rowFor(const Command& command);

}  // namespace pellux::keywords
