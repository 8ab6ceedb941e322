#include "app/startup.h"

#include <string>
#include <string_view>

#include "app/build_facts.h"
#include "app/exits.h"
#include "app/messages.h"
#include "app/netrc_login.h"
#include "app/options.h"
#include "app/url_argument.h"
#include "app/usage.h"
#include "batch/switch_table.h"
#include "core/settings.h"
#include "core/url.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

/// A keyword or value lives in a 1024-byte scratch area.
constexpr std::size_t kArgumentMax = 1023;

/// --help and --version answer wherever they stand, before anything else is looked at.
void answerInformationRequest(int argc, char** argv, std::string_view programName) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      console::write(helpText(programName));
      exitProcess(ExitCode::Completed);
    }
    if (argument == "--version") {
      std::string text(app_text::kVersionHead);
      text.append(build_facts::kVersion).append("\n").append(app_text::kVersionPlatform);
      text.append(build_facts::kPlatform).append("\n").append(app_text::kVersionTls);
      text.append(build_facts::kTlsLibrary).append("\n");
      console::write(text);
      exitProcess(ExitCode::Completed);
    }
  }
}

/// The variables of the option and switch rows; presence counts, whatever the value.
void readEnvironment(Session& session) {
  for (const OptionRow& row : optionRows()) {
    if (row.environment.empty()) continue;
    if (const auto value = platform::environment(std::string(row.environment).c_str())) {
      row.fromEnvironment(session, *value);
    }
  }
  for (const SwitchRow& row : kSwitches) {
    if (platform::environment(std::string(row.environment).c_str())) {
      session.settings.*row.setting = row.environmentValue;
    }
  }
}

/// A switch argument without its switch character: an option or a command for the queue.
void switchArgument(StartUp& state, std::string_view text) {
  text = text.substr(0, kArgumentMax);
  const std::size_t colon = text.find(':');
  const std::string_view keyword = text.substr(0, colon);
  const bool withValue = colon != std::string_view::npos;
  const std::string value(withValue ? text.substr(colon + 1) : std::string_view{});
  if (const OptionRow* option = findOption(keyword, withValue)) {
    if (withValue) {
      option->apply(state, {keyword, value});
    } else {
      option->applyAlone(state);
    }
    return;
  }
  if (!state.session.queue.parseCommand(keyword, value)) usageExit(state.programName);
}

void processArgument(StartUp& state, std::string_view argument) {
  if (hasUrlScheme(argument)) {
    urlArgument(state, argument);
    return;
  }
  if (argument.empty() || (argument.front() != '/' && argument.front() != '-')) {
    usageExit(state.programName);
  }
  switchArgument(state, argument.substr(1));
}

}  // namespace

void startUp(int argc, char** argv, Session& session) {
  StartUp state{session, argc > 0 ? argv[0] : ""};
  installEmergencyExits();
  answerInformationRequest(argc, argv, state.programName);
  session.log.setPath(
      platform::fullPath(std::string(kDefaultLogName)).value_or(std::string(kDefaultLogName)));
  readEnvironment(session);
  if (argc < 2) usageExit(state.programName);
  for (int i = 1; i < argc; ++i) processArgument(state, argv[i]);
  if (session.queue.empty()) usageExit(state.programName);
  takeNetrcLogin(session);
}

}  // namespace pellux
