#include "report/run_report.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/civil_time.h"
#include "platform/platform.h"

namespace pellux {
namespace {

using Json = nlohmann::ordered_json;

/// Bumped when a field changes meaning or goes away; new fields may come without it.
constexpr int kReportFormat = 1;

std::string_view resultName(CommandResult result) {
  switch (result) {
    case CommandResult::Succeeded:
      return "succeeded";
    case CommandResult::Failed:
      return "failed";
    case CommandResult::Skipped:
      return "skipped";
    case CommandResult::NotRun:
      return "not run";
  }
  return "failed";
}

std::string_view endName(RunEnd end) {
  switch (end) {
    case RunEnd::Completed:
      return "completed";
    case RunEnd::CriticalFailure:
      return "critical failure";
    case RunEnd::Semaphore:
      return "semaphore";
    case RunEnd::ConnectionFailed:
      return "connection failed";
    case RunEnd::LoginFailed:
      return "login failed";
  }
  return "completed";
}

/// Milliseconds are as fine as the clock the run measures with. Rounds half away from zero as
/// std::round does, without it: that one call made every run map libm, 300 KB more peak memory.
double roundedSeconds(double seconds) {
  const double scaled = seconds * 1000.0;
  // From 2^52 on every double is a whole number already (and a NaN stays one).
  if (!(std::fabs(scaled) < 4503599627370496.0)) return scaled / 1000.0;
  auto whole = static_cast<std::int64_t>(scaled);
  if (std::fabs(scaled - static_cast<double>(whole)) >= 0.5) whole += scaled < 0 ? -1 : 1;
  return static_cast<double>(whole) / 1000.0;
}

std::string causeTextOf(const ResultRecord& outcome) {
  // Its two sizes do not fit one detail: the report gives the kind alone.
  if (outcome.cause == FailureCause::IncompleteTransfer) return "incomplete transfer";
  return failureText(Failure{outcome.cause, outcome.detail, false, false, outcome.transport});
}

void addOutcome(Json& record, const ResultRecord& outcome) {
  record["outcome"] = resultName(outcome.result);
  const bool failed = outcome.result == CommandResult::Failed;
  record["cause"] = failed ? static_cast<int>(outcome.cause) : 0;
  record["cause_text"] = failed ? Json(causeTextOf(outcome)) : Json(nullptr);
  record["detail"] = failed ? outcome.detail : 0;
  record["bytes"] = outcome.bytes;
  record["seconds"] = roundedSeconds(outcome.seconds);
  record["retries"] = outcome.retries;
  if (!outcome.verification.empty()) record["verification"] = outcome.verification;
}

Json commandJson(const CommandRecord& command) {
  Json record;
  record["number"] = command.number ? Json(*command.number) : Json(nullptr);
  record["command"] = command.text;
  addOutcome(record, command.outcome);
  if (!command.entries.empty()) {
    Json entries = Json::array();
    for (const EntryRecord& entry : command.entries) {
      Json item;
      item["entry"] = entry.entry;
      addOutcome(item, entry.outcome);
      entries.push_back(std::move(item));
    }
    record["entries"] = std::move(entries);
  }
  return record;
}

std::string twoDigits(unsigned value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

ResultRecord failedRecord(const Failure& failure) {
  ResultRecord record;
  record.result = CommandResult::Failed;
  record.cause = failure.cause;
  record.detail = failure.detail;
  record.transport = failure.transport;
  return record;
}

std::string isoUtcTime(std::time_t time) {
  const std::int64_t seconds = time;
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // The inverse of daysFromCivil, by counting: days / 366 falls short of the year by a few.
  std::int64_t year = 1970 + days / 366;
  while (platform::civil::daysFromCivil(year + 1, 1, 1) <= days) ++year;
  while (platform::civil::daysFromCivil(year, 1, 1) > days) --year;
  unsigned month = 1;
  while (month < 12 && platform::civil::daysFromCivil(year, month + 1, 1) <= days) ++month;
  const auto day = static_cast<unsigned>(days - platform::civil::daysFromCivil(year, month, 1) + 1);
  std::string text = std::to_string(year);
  text.append("-").append(twoDigits(month)).append("-").append(twoDigits(day));
  text.append("T").append(twoDigits(static_cast<unsigned>(rest / 3600)));
  text.append(":").append(twoDigits(static_cast<unsigned>(rest / 60 % 60)));
  text.append(":").append(twoDigits(static_cast<unsigned>(rest % 60))).append("Z");
  return text;
}

std::string reportJson(const RunReport& report) {
  Json document;
  document["report_format"] = kReportFormat;
  document["program"] = "pellux";
  document["version"] = report.version;
  document["platform"] = report.platform;
  document["started"] = isoUtcTime(report.started);
  document["ended"] = isoUtcTime(report.ended);
  document["url"] = report.url;
  document["exit_code"] = report.exitCode;
  document["end"] = endName(report.end);
  Json directories = Json::array();
  for (const DirectoryRecord& directory : report.directories) {
    directories.push_back(Json{{"name", directory.name}, {"entered", directory.entered}});
  }
  document["directories"] = std::move(directories);
  Json commands = Json::array();
  for (const CommandRecord& command : report.commands) commands.push_back(commandJson(command));
  document["commands"] = std::move(commands);
  // Names come from the batch and from list files in whatever encoding they were written.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

int writeReportFile(const std::string& path, const RunReport& report) {
  const std::string temporary = path + ".partial";
  platform::File file = platform::File::openWrite(temporary, platform::OpenMode::Truncate);
  if (!file) return platform::lastError();
  const bool written = file.writeAll(reportJson(report));
  if (written && file.close() && platform::replaceFile(temporary, path)) return 0;
  const int error = platform::lastError();
  file.close();
  platform::removeFile(temporary);
  return error;
}

}  // namespace pellux
