#pragma once
// A line of the usage text or of --help, kept in the row of the option or switch it explains,
// so that adding one cannot leave its help behind.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellux {

/// Where a help line is shown: the usage text's two lists, or a part of --help.
enum class HelpSection { None, Options, StateCommands, Network, Tls, Unattended };

/// A built-in default shown in a help line: a number or a word.
struct HelpValue {
  constexpr HelpValue() = default;
  constexpr HelpValue(std::int64_t number) : number(number), given(true) {}
  constexpr HelpValue(std::string_view text) : text(text), given(true), isText(true) {}
  std::int64_t number = 0;
  std::string_view text;
  bool given = false;
  bool isText = false;
};

/// The text with its line breaks; each "{}" in it stands for the next of `values`. Within a
/// section the lines are shown by `order`, whichever table they come from.
struct HelpLine {
  HelpSection section = HelpSection::None;
  int order = 0;
  std::string_view text;
  std::array<HelpValue, 2> values{};
};

/// The text with its values put in.
std::string filledHelp(const HelpLine& line);

/// As many values as places for them, and a line break at the end.
constexpr bool wellFormed(const HelpLine& line) {
  if (line.section == HelpSection::None) return line.text.empty();
  std::size_t places = 0;
  for (std::size_t at = line.text.find("{}"); at != std::string_view::npos;
       at = line.text.find("{}", at + 2)) {
    ++places;
  }
  std::size_t given = 0;
  for (const HelpValue& value : line.values) given += value.given ? 1 : 0;
  return places == given && !line.text.empty() && line.text.back() == '\n';
}

}  // namespace pellux
