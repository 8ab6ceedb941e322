#include "batch/command.h"
#include "batch/keyword_table.h"
#include "batch/messages.h"

namespace pellux {
namespace {

using keywords::ValueForm;

std::string_view yesNo(bool flag) { return flag ? batch_text::kYesWord : batch_text::kNoWord; }

/// The value as the parser reads it back; fields are copied as they stand, nothing escaped.
std::string renderValue(ValueForm form, const Command& command) {
  switch (form) {
    case ValueForm::Plain:
    case ValueForm::SleepTime:
      return command.operand1;
    case ValueForm::OptionalPair:
      if (command.operand2.empty()) return command.operand1;
      return command.operand1 + "=" + command.operand2;
    case ValueForm::RequiredPair:
      return command.operand1 + "=" + command.operand2;
    case ValueForm::TransferType:
      return std::string(command.flag ? batch_text::kBinaryWord : batch_text::kAsciiWord);
    case ValueForm::YesNo:
      return std::string(yesNo(command.flag));
    case ValueForm::ShellCommand:
      if (command.successCodes.entries.empty()) return command.operand1;
      return command.operand1 + "=" + command.successCodes.joined();
    case ValueForm::LogFile:
      return command.operand2;
    case ValueForm::Ignored:
      return {};
    case ValueForm::RemoteCommand: {
      std::string value = command.operand1 + "=" + command.successCodes.joined();
      if (!command.operand3.empty()) value += "=" + command.operand3;
      return value;
    }
  }
  return {};
}

/// An rcmd written with an empty command ("rcmd:=200") also has an empty operand1, but only
/// the list form has no success codes; writing it as "@" would lose the codes.
bool rendersAsListForm(const keywords::KeywordRow& row, const Command& command) {
  if (!row.listForm || !command.isListForm()) return false;
  return row.form != ValueForm::RemoteCommand || command.successCodes.entries.empty();
}

}  // namespace

std::string renderCommand(const Command& command) {
  const keywords::KeywordRow& row = keywords::rowFor(command);
  std::string text = command.critical ? "!" : "";
  text += row.keyword;
  // nolog stands alone: whatever value it was given is gone.
  if (row.form == ValueForm::Ignored) return text;
  text += ':';
  if (rendersAsListForm(row, command)) {
    text += '@';
    text += command.operand2;
  } else {
    text += renderValue(row.form, command);
  }
  return text;
}

}  // namespace pellux
