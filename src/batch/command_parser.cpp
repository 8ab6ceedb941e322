#include "batch/command_parser.h"

#include <optional>

#include "batch/keyword_table.h"
#include "batch/messages.h"
#include "core/settings.h"
#include "core/text.h"

namespace pellux {
namespace {

using keywords::KeywordRow;
using keywords::ValueForm;

// Keeps "a" and "a=" apart: the first has no `after`, the second has an empty one.
struct Split {
  std::string_view before;
  std::optional<std::string_view> after;  ///< nullopt without "="
};

// Only the first "=" splits, so "a=b=c" gives "a" and "b=c".
Split splitAtEquals(std::string_view text) {
  const std::size_t at = text.find('=');
  if (at == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, at), text.substr(at + 1)};
}

template <std::size_t N>
std::optional<bool> lookUpWord(const std::array<keywords::WordValue, N>& words,
                               std::string_view text) {
  for (const keywords::WordValue& word : words) {
    if (equalsIgnoreCase(word.word, text)) return word.value;
  }
  return std::nullopt;
}

// Holds views and a reference to the table row, so the keyword, value and row must outlive it;
// parseCommandText() uses it only as a temporary within one expression.
class FieldFiller {
 public:
  // Cutting comes before splitting, so an "=" beyond the field limit is not seen, and a required
  // pair is then refused. Error messages still show the whole value.
  FieldFiller(const KeywordRow& row, std::string_view keyword, std::string_view value)
      : row_(row), keyword_(keyword), value_(value), cut_(cutTo(value, kOperandMax)) {}

  /// Fills `command` from the value; the rejection when the value does not fit the form.
  std::optional<ParseRejection> fill(Command& command) const;

 private:
  ParseRejection syntaxError() const {
    return {ParseRejection::Form::Line, std::string(batch_text::kInvalidCommandSyntax) +
                                            std::string(keyword_) + ":" + std::string(value_)};
  }
  ParseRejection valueError(std::string_view prefix, ParseRejection::Form form) const {
    return {form, std::string(prefix) + std::string(value_)};
  }
  std::optional<ParseRejection> fillShellCommand(Command& command) const;
  std::optional<ParseRejection> fillRemoteCommand(Command& command) const;

  const KeywordRow& row_;
  std::string_view keyword_;
  std::string_view value_;
  std::string cut_;  ///< the value cut to the field limit, before any split
};

std::optional<ParseRejection> FieldFiller::fill(Command& command) const {
  const Split pair = splitAtEquals(cut_);
  switch (row_.form) {
    case ValueForm::Plain:
      command.operand1 = cut_;
      return std::nullopt;
    case ValueForm::RequiredPair:
      // A required pair needs the sign, not text behind it: "a=" passes with an empty operand2,
      // while "a" is refused. Once the sign is present, both pair forms fill the operands alike.
      if (!pair.after) return syntaxError();
      [[fallthrough]];
    case ValueForm::OptionalPair:
      command.operand1 = pair.before;
      command.operand2 = pair.after.value_or(std::string_view{});
      return std::nullopt;
    case ValueForm::TransferType: {
      const std::optional<bool> binary = lookUpWord(keywords::kTypeWords, value_);
      if (!binary) return valueError(batch_text::kInvalidTransferType, ParseRejection::Form::Block);
      command.flag = *binary;
      return std::nullopt;
    }
    case ValueForm::SleepTime:
      // The kept field is what runs and what is written back, so it must hold the number.
      if (readDecimal(cut_) == 0) {
        return valueError(batch_text::kInvalidSleepTime, ParseRejection::Form::Line);
      }
      command.operand1 = cut_;
      return std::nullopt;
    case ValueForm::YesNo: {
      const std::optional<bool> yes = lookUpWord(keywords::kYesNoWords, value_);
      if (!yes) return valueError(row_.choicePrefix, ParseRejection::Form::Block);
      command.flag = *yes;
      return std::nullopt;
    }
    case ValueForm::ShellCommand:
      return fillShellCommand(command);
    case ValueForm::LogFile:
      // The name goes into operand2, and operand1 stays empty. An empty value selects the default
      // log name.
      command.operand2 = cut_.empty() ? std::string(kDefaultLogName) : cut_;
      return std::nullopt;
    case ValueForm::Ignored:
      return std::nullopt;
    case ValueForm::RemoteCommand:
      return fillRemoteCommand(command);
  }
  return std::nullopt;
}

std::optional<ParseRejection> FieldFiller::fillShellCommand(Command& command) const {
  const Split pair = splitAtEquals(cut_);
  // Without "=", the only expected code is 0. A trailing "=" is different: it hands over an empty
  // list, which parseSuccessCodes() refuses.
  std::optional<SuccessCodeList> codes = parseSuccessCodes(pair.after.value_or("0"));
  if (!codes) return syntaxError();
  command.operand1 = pair.before;
  command.successCodes = std::move(*codes);
  return std::nullopt;
}

std::optional<ParseRejection> FieldFiller::fillRemoteCommand(Command& command) const {
  const Split first = splitAtEquals(cut_);
  if (!first.after) return syntaxError();
  // The second split separates the codes from an optional last part: "a=226;250=b" gives operand1
  // "a", the codes 226 and 250, and operand3 "b". Any further "=" stays in operand3.
  const Split rest = splitAtEquals(*first.after);
  std::optional<SuccessCodeList> codes = parseSuccessCodes(rest.before);
  if (!codes) return syntaxError();
  command.operand1 = first.before;
  command.successCodes = std::move(*codes);
  command.operand3 = rest.after.value_or(std::string_view{});
  return std::nullopt;
}

}  // namespace

ParseResult parseCommandText(std::string_view keyword, std::string_view value) {
  std::string_view name = keyword;
  Command command;
  if (!name.empty() && name.front() == '!') {
    command.critical = true;
    name.remove_prefix(1);
  }
  const KeywordRow* row = keywords::findKeyword(name);
  if (row == nullptr) {
    return ParseRejection{
        ParseRejection::Form::Line,
        std::string(batch_text::kInvalidCommand) + std::string(keyword) + ":" + std::string(value)};
  }
  command.kind = row->kind;
  command.setting = row->setting;
  if (!keywords::flagFromValue(row->form)) command.flag = row->flag;
  if (row->listForm && !value.empty() && value.front() == '@') {
    command.operand2 = cutTo(value.substr(1), kOperandMax);
    return command;
  }
  if (std::optional<ParseRejection> rejection = FieldFiller(*row, keyword, value).fill(command)) {
    return *std::move(rejection);
  }
  return command;
}

}  // namespace pellux
