#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/success_codes.h"
#include "core/text.h"

namespace pellux {

/// The command kinds with their fixed numbers. The yes/no switches are one kind, told apart by
/// Command::setting.
enum class CommandKind : std::uint32_t {
  Cmd = 0,
  Get = 1,
  Put = 2,
  List = 3,
  Type = 4,
  Nlist = 5,
  Ren = 6,
  Locren = 7,
  Del = 8,
  Locdel = 9,
  Cwd = 10,
  Pwd = 11,
  Loccwd = 12,
  Sleep = 13,
  Switch = 14,
  Mkd = 15,
  Locmkd = 16,
  Rmd = 17,
  Locrmd = 18,
  Loccmd = 19,
  Log = 20,
  Rcmd = 21,
  Dgcmd = 22,
  Dpcmd = 23,
  Ifxq = 24,
  Size = 25,
  Getdir = 26,
  Exclude = 27,
};

/// One parsed command. The text fields hold at most kOperandMax characters each; what they
/// mean depends on the kind. The yes/no byte the kinds keep in an operand is `flag`
/// (append for get/put/dgcmd, appcmd for cmd, binary for type, yes for the switches, log
/// versus nolog), and the success-code list of loccmd and rcmd is `successCodes`.
struct Command {
  CommandKind kind = CommandKind::Cmd;
  std::string operand1;
  std::string operand2;
  std::string operand3;
  bool flag = false;
  /// A switch's row in the switch table (batch/switch_table.h); 0 for every other kind.
  std::uint8_t setting = 0;
  SuccessCodeList successCodes;
  bool critical = false;

  /// List form of get, put, ren, locren, del, locdel, mkd, locmkd, rmd, locrmd, rcmd: the
  /// value began with "@", operand1 is empty and operand2 names the list file.
  bool isListForm() const { return operand1.empty(); }
  friend bool operator==(const Command&, const Command&) = default;
};

/// The command in command syntax: keyword, ":" and value, "!" first when critical.
std::string renderCommand(const Command& command);

}  // namespace pellux
