#pragma once
// What a failure file holds between its remote directory and the remaining commands, and what
// a run resumed from it prints for those lines.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellux::test {

/// The lines a failure file holds after its remote directory: the switches as these tests
/// run them (no status display) unless `changed` gives other lines, then the local directory.
inline std::string failureFileState(const std::string& localDirectory,
                                    const std::vector<std::string>& changed = {}) {
  std::string lines;
  for (const std::string_view line :
       {"type:binary", "passive:yes", "restart:yes", "update:no", "chkdate:no", "tmstamp:yes",
        "utcstamp:no", "status:no", "epsv:no", "pipeline:no"}) {
    std::string chosen(line);
    const std::string keyword(line.substr(0, line.find(':') + 1));
    for (const std::string& other : changed) {
      if (other.rfind(keyword, 0) == 0) chosen = other;
    }
    lines += chosen + "\n";
  }
  return lines + "loccwd:" + localDirectory + "\n";
}

/// What a resumed run prints for the state lines of a failure file written with the default
/// switches (passive as given), numbered from `first`.
inline std::string restoredState(int first, const std::string& localDirectory,
                                 bool passive = true) {
  const std::vector<std::pair<std::string, std::string>> lines{
      {"type:binary", "Transfer mode set to binary."},
      {passive ? "passive:yes" : "passive:no",
       passive ? "Passive mode transfers enabled." : "Passive mode transfers disabled."},
      {"restart:yes", "Transfer restart attempts enabled."},
      {"update:no", "Skipping of same-size file transfers disabled."},
      {"chkdate:no", "Skipping of same date/time file transfers disabled."},
      {"tmstamp:yes", "Downloaded file timestamping enabled."},
      {"utcstamp:no", "UTC timestamp conversion disabled."},
      {"status:no", "Status display disabled."},
      {"epsv:no", "EPSV and EPRT on IPv4 disabled."},
      {"pipeline:no", "Pipelined commands disabled."},
      {"loccwd:" + localDirectory,
       "Changing local directory to \"" + localDirectory + "\"... Done"}};
  std::string text;
  for (const auto& [command, message] : lines) {
    text += "[" + std::to_string(first++) + "] \"" + command + "\"\n" + message + "\n";
  }
  return text;
}

}  // namespace pellux::test
