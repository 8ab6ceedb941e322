// The FEAT reader. Any reply text must not crash it, and what it reads keeps its shape: a
// code other than 211 answers nothing, every feature name is upper case without blanks, every
// MLST fact name lower case, every list entry non-empty and without ";" or a trailing "*", a
// list written back with its marks reads the same again, and the current hash is an offered one.
#include <string>
#include <vector>

#include "ftp/features.h"
#include "fuzz_support.h"

namespace {

using pellux::FeatureListEntry;
using pellux::fuzz::check;

std::vector<std::string> replyLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string line(text.substr(0, end));
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

bool hasNoBlankOrLowerCase(const std::string& name) {
  for (const char c : name) {
    if (c == ' ' || c == '\t' || (c >= 'a' && c <= 'z')) return false;
  }
  return !name.empty();
}

void checkList(const std::vector<FeatureListEntry>& list) {
  std::string written;
  for (const FeatureListEntry& entry : list) {
    check(!entry.name.empty(), "list entries are not empty");
    check(entry.name.find(';') == std::string::npos, "list entries hold no ;");
    check(!entry.name.ends_with('*'), "the mark is not part of a name");
    written += entry.name + (entry.current ? "*" : "") + ";";
  }
  const auto again = pellux::readFeatureList(written);
  check(again.size() == list.size(), "a written list reads back to as many entries");
  for (std::size_t i = 0; i < again.size() && i < list.size(); ++i) {
    check(again[i].name == list[i].name && again[i].current == list[i].current,
          "a written list reads back the same");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = replyLines(text);
  const std::uint16_t code = pellux::replyCodeValue(lines.empty() ? "" : lines.front());
  const pellux::Features features = pellux::readFeatures(code, lines);
  check(features.answered == (code == 211), "only 211 answers");
  check(features.lines.size() + 2 <= lines.size() || features.lines.empty(),
        "the frame lines are not features");
  for (const pellux::FeatureLine& line : features.lines) {
    check(hasNoBlankOrLowerCase(line.name), "feature names are upper case, without blanks");
  }
  for (const FeatureListEntry& fact : features.mlstFacts) {
    for (const char c : fact.name) check(!(c >= 'A' && c <= 'Z'), "fact names are lower case");
  }
  checkList(features.mlstFacts);
  check(features.mfmt == features.offers("MFMT"), "a flag is a line of its name");
  check(features.mlst == features.offers("mlst"), "MLST is a line of its name");
  if (const auto current = features.hashes.hashCurrent) {
    check(features.hashes.hash.contains(*current), "the current hash is an offered one");
  }
  return 0;
}
