/*
 * Turns the lines of a FEAT reply into a Features record that can be asked about single features.
 * Each line inside the frame is split into a name and arguments, noted in the flags and lists, and
 * then kept as a line of its own. Features with a flag can be read directly; others are found by
 * searching the kept lines.
 */
#include "ftp/features.h"

#include <algorithm>
#include <utility>

#include "core/text.h"

namespace pellux {
namespace {

// withoutRepeatedCode spells the same number as text, so the two belong together.
constexpr std::uint16_t kFeaturesCode = reply_code::kSystemStatus;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text and is valid only as long as that text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Changes ASCII letters only, whatever the locale; other bytes, UTF-8 included, pass through.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "211-MDTM" or "211 MDTM" inside the frame: a server that repeats the code on every line.
std::string_view withoutRepeatedCode(std::string_view line) {
  // The length test comes first, so that line[3] exists. A bare "211" is left as it is.
  if (line.size() >= 4 && line.substr(0, 3) == "211" && (line[3] == '-' || line[3] == ' ')) {
    return line.substr(4);
  }
  return line;
}

std::optional<FeatureLine> readFeatureLine(std::string_view line) {
  // The inner trim lets a code behind leading blanks be found, the outer one removes blanks after
  // it: " 211- rest STREAM" becomes "rest STREAM", which is then split into "REST" and "STREAM".
  const std::string_view text = trimmed(withoutRepeatedCode(trimmed(line)));
  if (text.empty()) return std::nullopt;
  const std::size_t blank = text.find_first_of(" \t");
  if (blank == std::string_view::npos) return FeatureLine{upper(text), {}};
  return FeatureLine{upper(text.substr(0, blank)), std::string(trimmed(text.substr(blank)))};
}

// Expects the name in upper case, as readFeatureLine makes it, since the comparisons below are
// exact.
void note(Features& features, const FeatureLine& line) {
  const std::string_view name = line.name;
  const bool stream = equalsIgnoreCase(trimmed(line.arguments), "STREAM");
  if (name == "MLST") {
    features.mlst = true;
    // A second MLST line replaces the facts of the first, whereas the STREAM flags below, once
    // set, stay set.
    features.mlstFacts = readFeatureList(line.arguments);
    for (FeatureListEntry& fact : features.mlstFacts) fact.name = lower(fact.name);
  } else if (name == "RANG") {
    features.rangStream = features.rangStream || stream;
  } else if (name == "REST") {
    features.restStream = features.restStream || stream;
  }
  // These features count by name alone, whatever their arguments; a further flag needs one more
  // row.
  const std::pair<std::string_view, bool Features::*> flags[] = {
      {"MFMT", &Features::mfmt}, {"MDTM", &Features::mdtm}, {"SIZE", &Features::size},
      {"UTF8", &Features::utf8}, {"EPSV", &Features::epsv}, {"EPRT", &Features::eprt},
  };
  for (const auto& [flagName, flag] : flags) {
    if (name == flagName) features.*flag = true;
  }
  noteHashFeature(features.hashes, line.name + " " + line.arguments);
}

// The pointer leads into the list, so it holds only while the list is unchanged; of duplicates the
// first is found.
const FeatureListEntry* findEntry(const std::vector<FeatureListEntry>& list,
                                  std::string_view name) {
  const auto found = std::find_if(list.begin(), list.end(), [&](const FeatureListEntry& entry) {
    return equalsIgnoreCase(entry.name, name);
  });
  return found == list.end() ? nullptr : &*found;
}

}  // namespace

std::vector<FeatureListEntry> readFeatureList(std::string_view text) {
  std::vector<FeatureListEntry> entries;
  text = trimmed(text);
  while (!text.empty()) {
    // Without a further ";" the piece runs to the end of the text, and the second min keeps the
    // removal within it.
    const std::size_t end = std::min(text.find(';'), text.size());
    std::string_view piece = trimmed(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    // Noted before the marks are stripped: "size*;modify;" gives size as current and modify as
    // not. A piece of nothing but marks and blanks adds no entry.
    const bool current = piece.ends_with('*');
    while (!piece.empty() && (piece.back() == '*' || isBlank(piece.back()))) piece.remove_suffix(1);
    if (!piece.empty()) entries.push_back({std::string(piece), current});
  }
  return entries;
}

Features readFeatures(std::uint16_t code, const std::vector<std::string>& lines) {
  Features features;
  if (code != kFeaturesCode) return features;
  // Set even when no feature follows. The loop bound adds to i instead of subtracting from size(),
  // which would wrap around for an empty list.
  features.answered = true;
  // A one-line reply ("211 no features") lists nothing.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::optional<FeatureLine> line = readFeatureLine(lines[i]);
    if (!line) continue;
    // Must come before the push_back, which moves the line's strings away.
    note(features, *line);
    features.lines.push_back(std::move(*line));
  }
  return features;
}

Features readFeatures(const FtpReply& reply) {
  // Without a code, codes[0] would say nothing about this reply.
  if (!reply.valid || reply.codeCount == 0) return {};
  return readFeatures(reply.codes[0], reply.lines);
}

bool Features::offers(std::string_view feature) const {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const FeatureLine& line) { return equalsIgnoreCase(line.name, feature); });
}

bool Features::offersFact(std::string_view fact) const {
  return findEntry(mlstFacts, fact) != nullptr;
}

// False both for a fact that is not offered and for one offered without the mark.
bool Features::currentFact(std::string_view fact) const {
  const FeatureListEntry* entry = findEntry(mlstFacts, fact);
  return entry != nullptr && entry->current;
}

}  // namespace pellux
