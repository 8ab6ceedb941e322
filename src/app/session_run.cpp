// The session run: client set-up, banner, log, login, the URL's directories, the queue with
// its stop path and failure file, logout and the exit code.
#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/exits.h"
#include "app/messages.h"
#include "app/program.h"
#include "app/run_result.h"
#include "batch/command_file_writer.h"
#include "batch/switch_table.h"
#include "core/text.h"
#include "core/url.h"
#include "exec/executor.h"
#include "exec/messages.h"
#include "exec/session.h"
#include "platform/platform.h"
#include "platform/text_file.h"
#include "report/console.h"
#include "report/printable.h"

namespace pellux {
namespace {

namespace et = exec_text;

/// The client keeps whole seconds unsigned; start-up never gives a negative value, and a
/// larger one than the field holds waits as long as the field allows.
std::uint32_t clientSeconds(std::int64_t seconds) {
  if (seconds < 0) return 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(seconds > kMax ? kMax : seconds);
}

void configureClient(Session& session) {
  const RunSettings& settings = session.settings;
  ClientSettings client;
  client.host = cutTo(session.url.host, kClientTextMax);
  client.port = session.url.port;
  client.user = cutTo(session.url.user, kClientTextMax);
  client.password = cutTo(session.url.password, kClientTextMax);
  if (!session.url.account.empty()) client.account = cutTo(session.url.account, kClientTextMax);
  client.commandDelay = settings.commandDelay;
  client.connectTimeout = clientSeconds(settings.connectTimeout);
  client.dataTimeout = clientSeconds(settings.dataTimeout);
  client.statusInterval = settings.statusInterval;
  client.addressFamilies = settings.families;
  client.tlsMode = session.url.tls;
  client.tlsTrust = settings.tlsTrust;
  if (settings.limit != 0)
    client.bandwidthLimit = std::make_shared<BandwidthLimit>(settings.limit, settings.parallel);
  session.client.configure(std::move(client));
  ClientSwitches switches;
  for (const SwitchRow& row : kSwitches) {
    if (row.client != nullptr) switches.*row.client = settings.*row.setting;
  }
  session.client.setSwitches(switches);
}

/// Why the host cannot be reached with the families allowed, or std::nullopt. Only address
/// literals are judged here; a name is looked up for the allowed families alone.
std::optional<std::string_view> excludedHost(const Session& session) {
  const std::string& host = session.url.host;
  const bool ipv6Literal = !host.empty() && host.front() == '[';
  const platform::FamilyChoice families = session.settings.families;
  if (!platform::ipv6Available() && (ipv6Literal || families == platform::FamilyChoice::Ipv6Only)) {
    return app_text::kIpv6Unavailable;
  }
  if (ipv6Literal && families == platform::FamilyChoice::Ipv4Only) {
    return app_text::kIpv6HostExcluded;
  }
  if (platform::parseDottedAddress(host) && families == platform::FamilyChoice::Ipv6Only) {
    return app_text::kIpv4HostExcluded;
  }
  return std::nullopt;
}

void startLog(Session& session) {
  if (!session.settings.logging) return;
  const bool opened = session.log.open(session.displayUrl);
  if (opened) {
    console::line(std::string(app_text::kLoggingTo) + session.log.path() +
                  std::string(app_text::kLoggingInitiated));
  } else {
    console::line(std::string(app_text::kErrorInitializingLogging) + session.log.path() +
                  std::string(app_text::kSentenceEnd));
  }
  session.setLogging(opened);
  if (opened) session.log.entry(app_text::kLogLoggingIn);
}

/// A failed directory is reported and the next one is tried.
void changeUrlDirectories(Session& session, RunProgress& progress) {
  for (const std::string& name : session.url.directories) {
    console::progress(std::string(et::kChangingRemoteDirectory) + name +
                      std::string(et::kQuoteProgress));
    const bool entered = session.client.changeDirectory(name);
    progress.directories.push_back({name, entered});
    if (entered) {
      console::line(et::kDone);
      continue;
    }
    progress.directoryFailed = true;
    console::line(et::kFailed);
    if (session.settings.logging) {
      session.log.entry(app_text::kLogDirectoryChangeFailed);
      session.log.plainLine(name);
      session.log.separator();
    }
  }
}

/// The switches in effect and the local directory, as the commands that set them again: the
/// resumed batch then runs as the stopped one would have. No local directory when it cannot
/// be resolved.
std::vector<Command> stateCommands(const Session& session) {
  Command type;
  type.kind = CommandKind::Type;
  type.flag = session.settings.binary;
  std::vector<Command> commands{type};
  for (std::size_t row = 0; row < kSwitches.size(); ++row) {
    const bool on = session.switchOn(kSwitches[row]);
    if (on || kSwitches[row].statedWhenOff) commands.push_back(switchCommand(row, on));
  }
  // The patterns only when there are any, each after "exclude:" has cleared those in effect.
  if (!session.treeExcludes.empty()) {
    Command clear;
    clear.kind = CommandKind::Exclude;
    commands.push_back(clear);
    for (const ExcludePattern& pattern : session.treeExcludes) {
      Command exclude = clear;
      exclude.operand1 = percentEncode(pattern.text());
      commands.push_back(exclude);
    }
  }
  if (const auto directory = platform::fullPath(".")) {
    Command change;
    change.kind = CommandKind::Loccwd;
    // The executor decodes the value before it changes there.
    change.operand1 = percentEncode(*directory);
    commands.push_back(change);
  }
  return commands;
}

/// The first line names the remote directory to return to, the state lines follow, then the
/// commands as written. False when a write failed.
bool writeRemainingCommands(const Session& session, CommandFileWriter& writer) {
  const std::string& directory = session.client.workingDirectory();
  bool written = true;
  if (!directory.empty()) written = writer.write(returnToDirectory(directory));
  if (directory.empty() || writer.lastLeftOut()) {
    written = written && writer.writeComment(app_text::kFailureFileNoDirectory);
  }
  const std::vector<Command> state = stateCommands(session);
  for (const Command& command : state) written = written && writer.write(command);
  if (state.back().kind != CommandKind::Loccwd || writer.lastLeftOut()) {
    written = written && writer.writeComment(app_text::kFailureFileNoLocalDirectory);
  }
  const CommandQueue& queue = session.queue;
  for (std::uint32_t index = queue.position(); written && index < queue.count(); ++index) {
    written = writer.write(*queue.at(index));
  }
  return written;
}

/// A line the command-file reader would not read back is left out, and named afterwards.
void writeFailureFile(const Session& session, const std::string& path) {
  std::vector<std::string> leftOut;
  const platform::TextFileWrite written = platform::fillTextFile(path, [&](platform::File& file) {
    console::write("\n");
    console::progress(std::string(app_text::kWritingRemainingCommands) + path +
                      std::string(app_text::kWritingRemainingCommandsEnd));
    CommandFileWriter writer(file);
    const bool complete = writeRemainingCommands(session, writer);
    leftOut = writer.leftOut();
    return complete;
  });
  if (written.failure == platform::TextFileWrite::Failure::Open) {
    console::block(std::string(app_text::kErrorOpeningFile) + path);
    return;
  }
  console::line(written ? et::kDone : et::kFailed);
  if (!written) console::line(et::kErrorWritingToFile);
  for (const std::string& rendering : leftOut) {
    console::line(std::string(app_text::kLeftOutOfFailureFile) + printable(rendering));
  }
}

/// The queue from its first command; true when a command stopped the run.
bool runQueue(Session& session, Executor& executor) {
  CommandQueue& queue = session.queue;
  if (queue.empty()) return false;
  queue.setPosition(0);
  std::uint32_t number = 1;
  do {
    if (executor.executeCommand(*queue.at(queue.position()), number++)) {
      if (queue.outOfMemory()) outOfMemory();
      console::block(app_text::kAbortingFurtherCommands);
      if (session.settings.logging) {
        session.log.entry(app_text::kLogAbort);
        session.log.separator();
      }
      if (session.settings.failureFile) writeFailureFile(session, *session.settings.failureFile);
      return true;
    }
  } while (queue.advance());
  return false;
}

/// Why the login failed: before or after the control connection was made (and secured: the
/// TLS steps of the login's own failing are the handshake and the certificate check).
RunEnd loginFailure(const FtpClient& client) {
  switch (client.failure().cause) {
    case FailureCause::HostLookupFailure:
    case FailureCause::HostTimeout:
    case FailureCause::HostConnectFailure:
    case FailureCause::TlsFailure:
      return RunEnd::ConnectionFailed;
    default:
      return RunEnd::LoginFailed;
  }
}

}  // namespace

int runSession(Session& session) {
  RunProgress progress;
  progress.started = std::time(nullptr);
  platform::socketStartup();
  session.displayUrl = displayForm(session.url);
  configureClient(session);
  console::write("\n");
  console::line(app_text::kBanner);
  console::line();
  if (const auto why = excludedHost(session)) {
    console::block(*why);
    return static_cast<int>(ExitCode::Failure);
  }
  startLog(session);

  Executor executor(session);
  if (!executor.retrier().login()) {
    if (session.settings.logging) {
      session.log.separator();
      session.log.end();
    }
    writeRunReport(session, nullptr, progress, loginFailure(session.client), ExitCode::Failure);
    return static_cast<int>(ExitCode::Failure);
  }
  if (session.settings.logging) {
    session.log.plainLine(app_text::kLogLoginSuccessful);
    session.log.separator();
  }
  changeUrlDirectories(session, progress);
  console::block(app_text::kReadyForOperations);
  console::line();
  console::line(session.displayUrl);
  console::line();

  const bool aborted = runQueue(session, executor);
  session.client.logout();
  if (session.settings.logging) session.log.end();
  // A stop asked for by the semaphore is the batch's own choice, not a failure.
  const RunEnd end = !aborted                        ? RunEnd::Completed
                     : executor.stoppedBySemaphore() ? RunEnd::Semaphore
                                                     : RunEnd::CriticalFailure;
  const ExitCode code = queueExitCode(session, executor, end, progress);
  writeRunReport(session, &executor, progress, end, code);
  console::line();
  return static_cast<int>(code);
}

}  // namespace pellux
