#include "app/usage.h"

#include <algorithm>
#include <vector>

#include "app/exits.h"
#include "app/messages.h"
#include "app/options.h"
#include "batch/switch_table.h"
#include "core/settings.h"
#include "report/console.h"

namespace pellux {
namespace {

/// The help lines of a section from both tables, by their order.
std::string sectionLines(HelpSection section) {
  std::vector<const HelpLine*> lines;
  for (const OptionRow& row : optionRows()) {
    if (row.help.section == section) lines.push_back(&row.help);
  }
  for (const SwitchRow& row : kSwitches) {
    if (row.help.section == section) lines.push_back(&row.help);
  }
  std::sort(lines.begin(), lines.end(),
            [](const HelpLine* a, const HelpLine* b) { return a->order < b->order; });
  std::string text;
  for (const HelpLine* line : lines) text += filledHelp(*line);
  return text;
}

}  // namespace

std::string usageText(std::string_view programName) {
  std::string text = "\n";
  text.append(app_text::kBanner).append(app_text::kUsageHead).append(programName);
  text.append(app_text::kUsageOptions).append(sectionLines(HelpSection::Options));
  text.append(app_text::kUsageCommands).append(kDefaultLogName);
  text.append(app_text::kUsageStateCommands).append(sectionLines(HelpSection::StateCommands));
  return text.append(app_text::kUsageEnd);
}

std::string helpText(std::string_view programName) {
  std::string text = usageText(programName);
  text.append(app_text::kHelpNetwork).append(sectionLines(HelpSection::Network)).append("\n");
  text.append(app_text::kHelpTls).append(sectionLines(HelpSection::Tls)).append("\n");
  text.append(app_text::kHelpUnattended).append(sectionLines(HelpSection::Unattended));
  return text.append("\n").append(app_text::kHelpExitCodes);
}

void usageExit(std::string_view programName) {
  console::write(usageText(programName));
  exitProcess(ExitCode::Failure);
}

void failWith(std::string_view message, std::string_view value, std::string_view end) {
  console::block(std::string(message) + std::string(value) + std::string(end));
  exitProcess(ExitCode::Failure);
}

}  // namespace pellux
