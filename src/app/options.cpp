#include "app/options.h"

#include <array>
#include <cstdint>
#include <optional>

#include "app/messages.h"
#include "app/url_argument.h"
#include "app/usage.h"
#include "batch/messages.h"
#include "batch/switch_table.h"
#include "core/retry_policy.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/printable.h"

namespace pellux {
namespace {

/// A log path: resolved to a full path, or kept as given (cut to the build's limit).
std::string logPath(const std::string& name) {
  return platform::fullPath(name).value_or(cutTo(name, platform::pathLimit()));
}

/// An empty name names no file (failure file, report).
std::optional<std::string> optionalFileName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  return cutTo(name, platform::failureFileLimit());
}

bool present(const char* name) { return platform::environment(name).has_value(); }

/// R(d) of the environment: "0" gives 0; a value that reads as 0 or below gives d.
std::int64_t readOrDefault(const std::string& value, std::int64_t fallback) {
  if (value == "0") return 0;
  const long long number = readDecimal(value);
  return number <= 0 ? fallback : number;
}

/// cdelay, ctimeout, dtimeout: "0" gives 0; a value that reads as 0 or below is an error.
std::int64_t delayValue(const std::string& value, std::string_view message) {
  if (value == "0") return 0;
  const long long number = readDecimal(value);
  if (number <= 0) failWith(message, value, app_text::kQuoteEnd);
  return number;
}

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

// ---- The options, each in its two forms: written on the command line, and preset by its
// environment variable. ---------------------------------------------------------------------

void remotePortFromEnvironment(Session& session, const std::string& value) {
  RunSettings& settings = session.settings;
  const auto reduced = static_cast<std::uint16_t>(readDecimal(value));
  settings.defaultPort = reduced == 0 ? kDefaultPort : reduced;
  // A value that reduces to 0 names no port: the scheme's own then holds (990 for ftps://).
  settings.defaultPortFromEnvironment = reduced != 0;
}

void account(StartUp& state, const OptionArgument& option) {
  // A line break would end the ACCT line and let the rest run as a command of its own.
  if (option.value.find_first_of("\r\n") != std::string::npos) {
    console::line(std::string(batch_text::kInvalidCommandSyntax) + std::string(option.keyword) +
                  ":" + printable(option.value));
    usageExit(state.programName);
  }
  state.session.url.account = cutTo(option.value, kUrlFieldMax);
}

void urlFile(StartUp& state, const OptionArgument& option) { urlOption(state, option.value); }

void commandDelay(StartUp& state, const OptionArgument& option) {
  state.session.settings.commandDelay = delayValue(option.value, app_text::kInvalidCommandDelay);
}
void commandDelayFromEnvironment(Session& session, const std::string& value) {
  session.settings.commandDelay = readOrDefault(value, kDefaultCommandDelay);
}

void connectTimeout(StartUp& state, const OptionArgument& option) {
  state.session.settings.connectTimeout =
      delayValue(option.value, app_text::kInvalidConnectTimeout);
}
void connectTimeoutFromEnvironment(Session& session, const std::string& value) {
  session.settings.connectTimeout = readOrDefault(value, kDefaultConnectTimeout);
}

void dataTimeout(StartUp& state, const OptionArgument& option) {
  state.session.settings.dataTimeout = delayValue(option.value, app_text::kInvalidDataTimeout);
}
void dataTimeoutFromEnvironment(Session& session, const std::string& value) {
  session.settings.dataTimeout = readOrDefault(value, kDefaultDataTimeout);
}

void statusInterval(StartUp& state, const OptionArgument& option) {
  const long long number = readDecimal(option.value);
  if (number <= 0) failWith(app_text::kInvalidStatusInterval, option.value, app_text::kQuoteEnd);
  state.session.settings.statusInterval = number;
}
void statusIntervalFromEnvironment(Session& session, const std::string& value) {
  const long long number = readDecimal(value);
  session.settings.statusInterval = number <= 0 ? kDefaultStatusInterval : number;
}

void failureFile(StartUp& state, const OptionArgument& option) {
  state.session.settings.failureFile = optionalFileName(option.value);
}
void failureFileFromEnvironment(Session& session, const std::string& value) {
  session.settings.failureFile = optionalFileName(value);
}

void logFrom(Session& session, const std::string& name) {
  session.settings.logging = true;
  session.log.setPath(logPath(name));
}
void logImmediately(StartUp& state, const OptionArgument& option) {
  logFrom(state.session, option.value);
}
/// Alone, ilog keeps the log path it has.
void logImmediatelyAlone(StartUp& state) { state.session.settings.logging = true; }

void caFile(StartUp& state, const OptionArgument& option) {
  state.session.settings.tlsTrust.caFile = option.value;
}
void caFileFromEnvironment(Session& session, const std::string& value) {
  if (!value.empty()) session.settings.tlsTrust.caFile = value;
}

void certificatePin(StartUp& state, const OptionArgument& option) {
  platform::TlsTrust& trust = state.session.settings.tlsTrust;
  trust.pin = platform::parseCertificatePin(option.value);
  if (!trust.pin) failWith(app_text::kInvalidCertificatePin, option.value, app_text::kQuoteEnd);
}

/// tlsverify: yes or no, in the forms the switch commands take.
void tlsVerify(StartUp& state, const OptionArgument& option) {
  const std::string& value = option.value;
  bool& verify = state.session.settings.tlsTrust.verify;
  if (equalsIgnoreCase(value, "y") || equalsIgnoreCase(value, "yes")) {
    verify = true;
  } else if (equalsIgnoreCase(value, "n") || equalsIgnoreCase(value, "no")) {
    verify = false;
  } else {
    failWith(app_text::kInvalidTlsVerify, value, app_text::kQuoteEnd);
  }
}

// Of /ipv4 and /ipv6 the last one given wins; both variables at once restrict nothing.
void ipv4Only(StartUp& state) {
  state.session.settings.families = platform::FamilyChoice::Ipv4Only;
}
void ipv4FromEnvironment(Session& session, const std::string&) {
  if (!present("PELLUX_IPV6")) session.settings.families = platform::FamilyChoice::Ipv4Only;
}
void ipv6Only(StartUp& state) {
  state.session.settings.families = platform::FamilyChoice::Ipv6Only;
}
void ipv6FromEnvironment(Session& session, const std::string&) {
  if (!present("PELLUX_IPV4")) session.settings.families = platform::FamilyChoice::Ipv6Only;
}

void parallel(StartUp& state, const OptionArgument& option) {
  const auto sessions = parallelSessions(option.value);
  if (!sessions) failWith(app_text::kInvalidParallel, option.value, app_text::kQuoteEnd);
  state.session.settings.parallel = *sessions;
}
void parallelFromEnvironment(Session& session, const std::string& value) {
  if (const auto sessions = parallelSessions(value)) session.settings.parallel = *sessions;
}

void limit(StartUp& state, const OptionArgument& option) {
  const auto rate = parseByteRate(option.value);
  if (!rate) failWith(app_text::kInvalidLimit, option.value, app_text::kQuoteEnd);
  state.session.settings.limit = *rate;
}
/// A value that does not read is said, unlike the other numbers of the environment: a limit
/// silently not kept would let a job take the whole link.
void limitFromEnvironment(Session& session, const std::string& value) {
  if (const auto rate = parseByteRate(value)) {
    session.settings.limit = *rate;
    return;
  }
  console::block(std::string(app_text::kInvalidLimitEnvironment) + printable(value) +
                 std::string(app_text::kIgnoredEnd));
}

void retry(StartUp& state, const OptionArgument& option) {
  const auto policy = parseRetryPolicy(option.value);
  if (!policy) failWith(app_text::kInvalidRetry, option.value, app_text::kQuoteEnd);
  state.session.settings.retry = *policy;
}
void retryFromEnvironment(Session& session, const std::string& value) {
  if (const auto policy = parseRetryPolicy(value)) session.settings.retry = *policy;
}

void report(StartUp& state, const OptionArgument& option) {
  state.session.settings.reportFile = optionalFileName(option.value);
}
void reportFromEnvironment(Session& session, const std::string& value) {
  session.settings.reportFile = optionalFileName(value);
}

/// An empty name, or the option alone, names the default file.
void netrc(StartUp& state, const OptionArgument& option) {
  state.session.settings.netrcFile = option.value;
}
void netrcAlone(StartUp& state) { state.session.settings.netrcFile = std::string(); }
void netrcFromEnvironment(Session& session, const std::string& value) {
  session.settings.netrcFile = value;
}

void strict(StartUp& state) { state.session.settings.strict = true; }
void strictFromEnvironment(Session& session, const std::string&) { session.settings.strict = true; }

/// In the order the environment is read.
constexpr auto makeOptionTable() {
  using HS = HelpSection;
  return std::array{
      OptionRow{"", nullptr, nullptr, "PELLUX_REMOTEPORT", remotePortFromEnvironment, {}},
      OptionRow{"acct",
                account,
                nullptr,
                "",
                nullptr,
                {HS::Options, 10,
                 "acct:<string> - account string if required for logon or write operations\n"}},
      OptionRow{
          "url",
          urlFile,
          nullptr,
          "",
          nullptr,
          {HS::Options, 20, "url:<filename> - read URL from filename instead of command line\n"}},
      OptionRow{"cdelay",
                commandDelay,
                nullptr,
                "PELLUX_CDELAY",
                commandDelayFromEnvironment,
                {HS::Options,
                 30,
                 "cdelay:<#> - milliseconds to sleep between FTP commands (default={})\n",
                 {kDefaultCommandDelay}}},
      OptionRow{"ctimeout",
                connectTimeout,
                nullptr,
                "PELLUX_CONN_TIMEOUT",
                connectTimeoutFromEnvironment,
                {HS::Options,
                 40,
                 "ctimeout:<#> - connection timeout in seconds (default={})\n",
                 {kDefaultConnectTimeout}}},
      OptionRow{"dtimeout",
                dataTimeout,
                nullptr,
                "PELLUX_DATA_TIMEOUT",
                dataTimeoutFromEnvironment,
                {HS::Options,
                 50,
                 "dtimeout:<#> - receive data timeout in seconds (default={})\n",
                 {kDefaultDataTimeout}}},
      OptionRow{"interval",
                statusInterval,
                nullptr,
                "PELLUX_STATUS_INTERVAL",
                statusIntervalFromEnvironment,
                {HS::Options,
                 60,
                 "interval:<#> - byte threshold for status display update (default={})\n",
                 {kDefaultStatusInterval}}},
      OptionRow{"ilog",
                logImmediately,
                logImmediatelyAlone,
                "PELLUX_LOGGING",
                logFrom,
                {HS::Options,
                 80,
                 "ilog[:<filename>] - enable logging immediately (default filename: {})\n",
                 {kDefaultLogName}}},
      OptionRow{"cmdfail",
                failureFile,
                nullptr,
                "PELLUX_CMDFAIL",
                failureFileFromEnvironment,
                {HS::Options, 70,
                 "cmdfail:<filename> - write remaining commands to filename on failure\n"}},
      OptionRow{"ipv4",
                nullptr,
                ipv4Only,
                "PELLUX_IPV4",
                ipv4FromEnvironment,
                {HS::Network, 10, "ipv4 - connect over IPv4 only\n"}},
      OptionRow{"ipv6",
                nullptr,
                ipv6Only,
                "PELLUX_IPV6",
                ipv6FromEnvironment,
                {HS::Network, 20,
                 "ipv6 - connect over IPv6 only (of ipv4 and ipv6 the last one given wins)\n"}},
      OptionRow{"parallel",
                parallel,
                nullptr,
                "PELLUX_PARALLEL",
                parallelFromEnvironment,
                {HS::Network, 50,
                 "parallel:<n> - get and put lists over up to n sessions at once, 1 to 16; the\n"
                 "    output keeps the list's order (default=1)\n"}},
      OptionRow{"limit",
                limit,
                nullptr,
                "PELLUX_LIMIT",
                limitFromEnvironment,
                {HS::Network, 60,
                 "limit:<rate> - bytes per second for all data connections together, both\n"
                 "    directions, listings and parallel sessions included; k, m or g for KiB, MiB\n"
                 "    or GiB (default=0, no limit)\n"}},
      OptionRow{"cacert",
                caFile,
                nullptr,
                "PELLUX_CACERT",
                caFileFromEnvironment,
                {HS::Tls, 10,
                 "cacert:<filename> - trust the certificates in this PEM file instead of the\n"
                 "    system's trust store\n"}},
      OptionRow{"certsha256",
                certificatePin,
                nullptr,
                "",
                nullptr,
                {HS::Tls, 20,
                 "certsha256:<hex> - accept exactly the certificate with this SHA-256 "
                 "fingerprint\n"}},
      OptionRow{
          "tlsverify",
          tlsVerify,
          nullptr,
          "",
          nullptr,
          {HS::Tls, 30, "tlsverify:<y[es]|n[o]> - if no, accept any certificate (default=yes)\n"}},
      OptionRow{"retry",
                retry,
                nullptr,
                "PELLUX_RETRY",
                retryFromEnvironment,
                {HS::Unattended,
                 10,
                 "retry:<count>[,<seconds>] - try a command that failed for a transient reason\n"
                 "    (connection lost, time-out, reply 421, 425 or 426) again up to count times\n"
                 "    (default=0), waiting seconds (default={}) first, doubling to at most {} "
                 "times\n",
                 {kDefaultRetryWait, kRetryWaitCeiling}}},
      OptionRow{"report",
                report,
                nullptr,
                "PELLUX_REPORT",
                reportFromEnvironment,
                {HS::Unattended, 20,
                 "report:<filename> - write a JSON report of the run to filename at its end\n"}},
      OptionRow{"strict",
                nullptr,
                strict,
                "PELLUX_STRICT",
                strictFromEnvironment,
                {HS::Unattended, 30,
                 "strict - exit with 4 when the run ended but a command or directory failed\n"}},
      OptionRow{"netrc",
                netrc,
                netrcAlone,
                "PELLUX_NETRC",
                netrcFromEnvironment,
                {HS::Unattended, 50,
                 "netrc[:<filename>] - for a URL without password, take login, password and\n"
                 "    account from the entry for the host in filename (default=~/.netrc); refused\n"
                 "    when group or others may read a file holding a password\n"}},
  };
}

constexpr std::array kOptions = makeOptionTable();

/// A row is an option (written with a value, alone or both), a variable, or both; the help
/// line names it where it has a keyword; a variable has its reader.
constexpr bool optionRowsWellFormed() {
  for (const OptionRow& row : kOptions) {
    const bool option = row.apply != nullptr || row.applyAlone != nullptr;
    if (option == row.keyword.empty()) return false;
    if (row.environment.empty() != (row.fromEnvironment == nullptr)) return false;
    if (!option && row.environment.empty()) return false;
    if (!wellFormed(row.help) || option == (row.help.section == HelpSection::None)) return false;
  }
  return true;
}
static_assert(optionRowsWellFormed(), "an option row lacks its keyword, reader or help line");

/// Within a section no two help lines, of options or of switches, claim the same place.
constexpr bool helpPlacesUnique() {
  std::array<const HelpLine*, kOptions.size() + kSwitches.size()> lines{};
  std::size_t count = 0;
  for (const OptionRow& row : kOptions) lines[count++] = &row.help;
  for (const SwitchRow& row : kSwitches) lines[count++] = &row.help;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      const bool shown = lines[i]->section != HelpSection::None;
      if (shown && lines[i]->section == lines[j]->section && lines[i]->order == lines[j]->order) {
        return false;
      }
    }
  }
  return true;
}
static_assert(helpPlacesUnique(), "two help lines of one section share their order");

}  // namespace

std::span<const OptionRow> optionRows() { return kOptions; }

const OptionRow* findOption(std::string_view keyword, bool withValue) {
  for (const OptionRow& row : kOptions) {
    const bool takes = withValue ? row.apply != nullptr : row.applyAlone != nullptr;
    if (takes && equalsIgnoreCase(row.keyword, keyword)) return &row;
  }
  return nullptr;
}

}  // namespace pellux
