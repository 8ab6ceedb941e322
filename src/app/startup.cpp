#include "app/startup.h"

#include <optional>
#include <string>
#include <string_view>

#include "app/build_facts.h"
#include "app/exits.h"
#include "app/messages.h"
#include "batch/messages.h"
#include "core/retry_policy.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/printable.h"

namespace pellux {
namespace {

/// A keyword or value lives in a 1024-byte scratch area.
constexpr std::size_t kArgumentMax = 1023;
/// The first line of a URL file is read into a 1023-byte area.
constexpr std::size_t kUrlLineMax = 1022;

/// What the argument walk keeps besides the session.
struct StartUp {
  Session& session;
  std::string_view programName;
  bool urlGiven = false;
};

std::string usageText(std::string_view programName) {
  std::string text = "\n";
  text += app_text::kBanner;
  text += app_text::kUsageHead;
  text += programName;
  text += app_text::kUsageOptions;
  text += decimal(kDefaultCommandDelay);
  text += app_text::kUsageConnectTimeout;
  text += decimal(kDefaultConnectTimeout);
  text += app_text::kUsageDataTimeout;
  text += decimal(kDefaultDataTimeout);
  text += app_text::kUsageInterval;
  text += decimal(kDefaultStatusInterval);
  text += app_text::kUsageFailureFile;
  text += kDefaultLogName;
  text += app_text::kUsageCommands;
  text += kDefaultLogName;
  text += app_text::kUsageRest;
  return text;
}

[[noreturn]] void usageExit(std::string_view programName) {
  console::write(usageText(programName));
  exitProcess(ExitCode::Failure);
}

/// --help and --version answer wherever they stand, before anything else is looked at.
void answerInformationRequest(int argc, char** argv, std::string_view programName) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      std::string text = usageText(programName);
      text.append(app_text::kHelpNetwork).append(app_text::kHelpTls);
      text.append(app_text::kHelpRetry).append(decimal(kDefaultRetryWait));
      text.append(app_text::kHelpRetryCeiling).append(decimal(kRetryWaitCeiling));
      console::write(text.append(app_text::kHelpRest));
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

[[noreturn]] void failWith(std::string_view message, std::string_view value, std::string_view end) {
  console::block(std::string(message) + std::string(value) + std::string(end));
  exitProcess(ExitCode::Failure);
}

/// A log path: resolved to a full path, or kept as given (cut to the build's limit).
std::string logPath(const std::string& name) {
  return platform::fullPath(name).value_or(cutTo(name, platform::pathLimit()));
}

/// An empty name names no file (failure file, report).
std::optional<std::string> optionalFileName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  return cutTo(name, platform::failureFileLimit());
}

// ---- Environment -------------------------------------------------------------------------------

/// R(d): "0" gives 0; a value that reads as 0 gives d. A negative value counts as unreadable.
std::int64_t readOrDefault(const std::string& value, std::int64_t fallback) {
  if (value == "0") return 0;
  const long long number = readDecimal(value);
  return number <= 0 ? fallback : number;
}

void readNumbers(RunSettings& settings) {
  if (const auto port = platform::environment("PELLUX_REMOTEPORT")) {
    const auto reduced = static_cast<std::uint16_t>(readDecimal(*port));
    settings.defaultPort = reduced == 0 ? kDefaultPort : reduced;
    // A value that reduces to 0 names no port: the scheme's own then holds (990 for ftps://).
    settings.defaultPortFromEnvironment = reduced != 0;
  }
  if (const auto delay = platform::environment("PELLUX_CDELAY")) {
    settings.commandDelay = readOrDefault(*delay, kDefaultCommandDelay);
  }
  if (const auto timeout = platform::environment("PELLUX_CONN_TIMEOUT")) {
    settings.connectTimeout = readOrDefault(*timeout, kDefaultConnectTimeout);
  }
  if (const auto timeout = platform::environment("PELLUX_DATA_TIMEOUT")) {
    settings.dataTimeout = readOrDefault(*timeout, kDefaultDataTimeout);
  }
  if (const auto interval = platform::environment("PELLUX_STATUS_INTERVAL")) {
    const long long number = readDecimal(*interval);
    settings.statusInterval = number <= 0 ? kDefaultStatusInterval : number;
  }
}

bool present(const char* name) { return platform::environment(name).has_value(); }

/// A count of sessions from 1 to kParallelMax, written in decimal digits alone.
std::optional<std::uint32_t> parallelSessions(const std::string& value) {
  if (value.empty() || value.size() > 2 ||
      value.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const long long sessions = readDecimal(value);
  if (sessions < 1 || sessions > kParallelMax) return std::nullopt;
  return static_cast<std::uint32_t>(sessions);
}

void readEnvironment(Session& session) {
  RunSettings& settings = session.settings;
  readNumbers(settings);
  if (const auto log = platform::environment("PELLUX_LOGGING")) {
    settings.logging = true;
    session.log.setPath(logPath(*log));
  }
  if (present("PELLUX_UPDATE")) settings.update = true;
  if (present("PELLUX_CHKDATE")) settings.chkdate = true;
  if (present("PELLUX_NOPASSIVE")) settings.passive = false;
  if (present("PELLUX_NORESTART")) settings.restart = false;
  if (present("PELLUX_NOSTATUS")) settings.statusDisplay = false;
  if (present("PELLUX_NOTIMESTAMP")) settings.tmstamp = false;
  if (present("PELLUX_UTCSTAMP")) settings.utcstamp = true;
  if (present("PELLUX_EPSV")) settings.epsv = true;
  if (present("PELLUX_PIPELINE")) settings.pipeline = true;
  // Both at once restrict nothing.
  const bool ipv4 = present("PELLUX_IPV4");
  const bool ipv6 = present("PELLUX_IPV6");
  if (ipv4 != ipv6) {
    settings.families = ipv4 ? platform::FamilyChoice::Ipv4Only : platform::FamilyChoice::Ipv6Only;
  }
  if (const auto name = platform::environment("PELLUX_CMDFAIL")) {
    settings.failureFile = optionalFileName(*name);
  }
  if (const auto file = platform::environment("PELLUX_CACERT"); file && !file->empty()) {
    settings.tlsTrust.caFile = *file;
  }
  if (const auto retry = platform::environment("PELLUX_RETRY")) {
    // As with the other numbers of the environment, a value that does not read keeps the
    // default.
    if (const auto policy = parseRetryPolicy(*retry)) settings.retry = *policy;
  }
  if (const auto name = platform::environment("PELLUX_REPORT")) {
    settings.reportFile = optionalFileName(*name);
  }
  if (present("PELLUX_STRICT")) settings.strict = true;
  if (const auto parallel = platform::environment("PELLUX_PARALLEL")) {
    if (const auto sessions = parallelSessions(*parallel)) settings.parallel = *sessions;
  }
}

// ---- The URL -----------------------------------------------------------------------------------

void takeUrl(StartUp& state, std::string_view text) {
  const RunSettings& settings = state.session.settings;
  const std::uint16_t port = settings.defaultPortFromEnvironment
                                 ? settings.defaultPort
                                 : schemeDefaultPort(urlTlsMode(text));
  if (!parseUrl(text, port, state.session.url)) {
    // Shown as the display form shows it: a URL kept in a file to hide its password must not
    // print it.
    console::block(std::string(app_text::kInvalidUrl) + withPasswordMasked(text) +
                   std::string(app_text::kQuoteEnd));
    usageExit(state.programName);
  }
}

void markUrlGiven(StartUp& state) {
  if (state.urlGiven) {
    console::block(app_text::kMultipleUrls);
    usageExit(state.programName);
  }
  state.urlGiven = true;
}

/// The first line of the file, without its line feed; std::nullopt when the file is empty,
/// cannot be read, or its first line is longer than the line area.
std::optional<std::string> readFirstLine(platform::File& file) {
  std::string line;
  char buffer[256];
  while (line.size() <= kUrlLineMax) {
    const long count = file.read(buffer, sizeof buffer);
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    const std::string_view piece(buffer, static_cast<std::size_t>(count));
    const std::size_t feed = piece.find('\n');
    line += piece.substr(0, feed);
    if (feed != std::string_view::npos) {
      return line.size() <= kUrlLineMax ? std::optional(line) : std::nullopt;
    }
  }
  if (line.empty() || line.size() > kUrlLineMax) return std::nullopt;
  return line;
}

void urlOption(StartUp& state, const std::string& name) {
  markUrlGiven(state);
  platform::File file = platform::File::openRead(name);
  if (!file) failWith(app_text::kUnableToOpen, name, app_text::kUnableToOpenEnd);
  std::optional<std::string> line = readFirstLine(file);
  if (!line) failWith(app_text::kErrorReading, name, app_text::kErrorReadingEnd);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  takeUrl(state, *line);
}

// ---- Options -----------------------------------------------------------------------------------

/// cdelay, ctimeout, dtimeout: "0" gives 0; a value that reads as 0 or below is an error.
std::int64_t delayValue(const std::string& value, std::string_view message) {
  if (value == "0") return 0;
  const long long number = readDecimal(value);
  if (number <= 0) failWith(message, value, app_text::kQuoteEnd);
  return number;
}

/// tlsverify: yes or no, in the forms the switch commands take.
bool tlsVerifyValue(const std::string& value) {
  if (equalsIgnoreCase(value, "y") || equalsIgnoreCase(value, "yes")) return true;
  if (equalsIgnoreCase(value, "n") || equalsIgnoreCase(value, "no")) return false;
  failWith(app_text::kInvalidTlsVerify, value, app_text::kQuoteEnd);
}

/// True when the keyword was a TLS option and has been applied.
bool applyTlsOption(StartUp& state, std::string_view keyword, const std::string& value) {
  platform::TlsTrust& trust = state.session.settings.tlsTrust;
  if (equalsIgnoreCase(keyword, "cacert")) {
    trust.caFile = value;
  } else if (equalsIgnoreCase(keyword, "certsha256")) {
    trust.pin = platform::parseCertificatePin(value);
    if (!trust.pin) failWith(app_text::kInvalidCertificatePin, value, app_text::kQuoteEnd);
  } else if (equalsIgnoreCase(keyword, "tlsverify")) {
    trust.verify = tlsVerifyValue(value);
  } else {
    return false;
  }
  return true;
}

/// True when the keyword was an option and has been applied.
bool applyOption(StartUp& state, std::string_view keyword, const std::string& value) {
  RunSettings& settings = state.session.settings;
  if (equalsIgnoreCase(keyword, "acct")) {
    // A line break would end the ACCT line and let the rest run as a command of its own.
    if (value.find_first_of("\r\n") != std::string::npos) {
      console::line(std::string(batch_text::kInvalidCommandSyntax) + std::string(keyword) + ":" +
                    printable(value));
      usageExit(state.programName);
    }
    state.session.url.account = cutTo(value, kUrlFieldMax);
  } else if (equalsIgnoreCase(keyword, "cmdfail")) {
    settings.failureFile = optionalFileName(value);
  } else if (equalsIgnoreCase(keyword, "cdelay")) {
    settings.commandDelay = delayValue(value, app_text::kInvalidCommandDelay);
  } else if (equalsIgnoreCase(keyword, "ctimeout")) {
    settings.connectTimeout = delayValue(value, app_text::kInvalidConnectTimeout);
  } else if (equalsIgnoreCase(keyword, "dtimeout")) {
    settings.dataTimeout = delayValue(value, app_text::kInvalidDataTimeout);
  } else if (equalsIgnoreCase(keyword, "interval")) {
    const long long number = readDecimal(value);
    if (number <= 0) failWith(app_text::kInvalidStatusInterval, value, app_text::kQuoteEnd);
    settings.statusInterval = number;
  } else if (equalsIgnoreCase(keyword, "ilog")) {
    settings.logging = true;
    state.session.log.setPath(logPath(value));
  } else if (equalsIgnoreCase(keyword, "url")) {
    urlOption(state, value);
  } else if (equalsIgnoreCase(keyword, "retry")) {
    const auto policy = parseRetryPolicy(value);
    if (!policy) failWith(app_text::kInvalidRetry, value, app_text::kQuoteEnd);
    settings.retry = *policy;
  } else if (equalsIgnoreCase(keyword, "parallel")) {
    const auto sessions = parallelSessions(value);
    if (!sessions) failWith(app_text::kInvalidParallel, value, app_text::kQuoteEnd);
    settings.parallel = *sessions;
  } else if (equalsIgnoreCase(keyword, "report")) {
    settings.reportFile = optionalFileName(value);
  } else {
    return applyTlsOption(state, keyword, value);
  }
  return true;
}

/// A switch argument without its switch character: an option or a command for the queue.
void switchArgument(StartUp& state, std::string_view text) {
  text = text.substr(0, kArgumentMax);
  const std::size_t colon = text.find(':');
  const std::string_view keyword = text.substr(0, colon);
  if (colon == std::string_view::npos) {
    if (equalsIgnoreCase(keyword, "ilog")) {
      state.session.settings.logging = true;
      return;
    }
    if (equalsIgnoreCase(keyword, "ipv4") || equalsIgnoreCase(keyword, "ipv6")) {
      state.session.settings.families = equalsIgnoreCase(keyword, "ipv4")
                                            ? platform::FamilyChoice::Ipv4Only
                                            : platform::FamilyChoice::Ipv6Only;
      return;
    }
    if (equalsIgnoreCase(keyword, "strict")) {
      state.session.settings.strict = true;
      return;
    }
    if (!state.session.queue.parseCommand(keyword, {})) usageExit(state.programName);
    return;
  }
  const std::string value(text.substr(colon + 1));
  if (applyOption(state, keyword, value)) return;
  if (!state.session.queue.parseCommand(keyword, value)) usageExit(state.programName);
}

void processArgument(StartUp& state, std::string_view argument) {
  if (hasUrlScheme(argument)) {
    markUrlGiven(state);
    takeUrl(state, argument);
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
  session.log.setPath(logPath(std::string(kDefaultLogName)));
  readEnvironment(session);
  if (argc < 2) usageExit(state.programName);
  for (int i = 1; i < argc; ++i) processArgument(state, argv[i]);
  if (session.queue.empty()) usageExit(state.programName);
}

}  // namespace pellux
