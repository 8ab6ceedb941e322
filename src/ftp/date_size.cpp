/*
 * Asks the server for a file's date and size, and sets the date, each by one command line and the
 * reply to it. An exchange first checks that the reply is valid, then looks at its code, and only
 * then reads its text. Whatever goes wrong ends as an empty or false result with the cause left in
 * failure_, which the quiet variants either keep or put back. The size query alone has a second
 * way: some refusals of SIZE lead on to STAT.
 */
#include "core/text.h"
#include "ftp/ftp_client.h"
#include "ftp/messages.h"
#include "ftp/quiet_scope.h"
#include "ftp/reply_parsers.h"
#include "platform/civil_time.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/format.h"

namespace pellux {

std::optional<std::string> mfmtTime(std::time_t utc) {
  constexpr std::int64_t kDay = 86400;
  const auto seconds = static_cast<std::int64_t>(utc);
  // Rounds down instead of toward zero, so that inDay stays within 0 to 86399 before 1970 too: for
  // -1 this is (-1 - 86399) / 86400 = -1, and inDay becomes 86399, the last second of the day
  // before.
  const std::int64_t days = (seconds >= 0 ? seconds : seconds - (kDay - 1)) / kDay;
  const std::int64_t inDay = seconds - days * kDay;
  const platform::civil::CivilDate date = platform::civil::civilFromDays(days);
  // The year is written as two pairs of digits, and twoDigits holds only for 0 to 99.
  if (date.year < 0 || date.year > 9999) return std::nullopt;
  const auto twoDigits = [](std::int64_t value) {
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
  };
  return twoDigits(date.year / 100) + twoDigits(date.year % 100) + twoDigits(date.month) +
         twoDigits(date.day) + twoDigits(inDay / 3600) + twoDigits(inDay / 60 % 60) +
         twoDigits(inDay % 60);
}

bool FtpClient::setModificationTime(std::string_view name, std::time_t utc) {
  const QuietScope quiet(*this, QuietScope::Restore::Nothing);
  const std::optional<std::string> time = mfmtTime(utc);
  // A time without a four-digit year and a name that commandLine refuses both leave the line
  // empty; nothing is sent then, and exchange records the failure.
  const std::optional<std::string> line =
      time ? commandLine("MFMT " + *time + " ", name, kTimedNameArgumentMax) : std::nullopt;
  return exchange(line, reply_code::kFileStatus);
}

std::optional<std::time_t> FtpClient::modificationTime(std::string_view name, bool utcstamp) {
  console::progress(ftp_text::kGettingDate);
  const FtpReply& answer = sendLine(commandLine("MDTM ", name, kNameArgumentMax));
  if (!answer.valid) {
    // Recorded before the console is written to, because it may read the last socket error, which
    // other calls can change.
    recordInvalidReply();
    console::line(ftp_text::kFailed);
    return std::nullopt;
  }
  // A 213 whose text holds no time ends like a refusal: the failure then carries the code 213.
  const auto fields =
      answer.codes[0] == reply_code::kFileStatus ? parseMdtmReply(firstLine(answer)) : std::nullopt;
  if (!fields) {
    recordRefusal();
    console::line(ftp_text::kFailed);
    return std::nullopt;
  }
  console::line(ftp_text::kDone);
  const std::time_t local = platform::makeLocalStandardTime(
      fields->year, fields->month, fields->day, fields->hour, fields->minute, fields->second);
  // The fields were read as local standard time; moving by the standard offset reads them as
  // UTC instead.
  return utcstamp ? local + platform::standardZoneOffsetSeconds() : local;
}

std::optional<std::time_t> FtpClient::utcModificationTime(std::string_view name) {
  // The caller learns of a failure only from the empty result.
  const QuietScope quiet(*this, QuietScope::Restore::Failure);
  return modificationTime(name, true);
}

std::optional<std::uint64_t> FtpClient::fileSize(std::string_view name) {
  console::progress(ftp_text::kRetrievingSize);
  const FtpReply& answer = sendLine(commandLine("SIZE ", name, kNameArgumentMax));
  if (!answer.valid) {
    recordInvalidReply();
    console::line(ftp_text::kFailed);
    return std::nullopt;
  }
  std::optional<std::uint64_t> size;
  // A 550 is a refusal whatever its text says ("550 2 files missing" is no size of 2).
  if (answer.codes[0] == reply_code::kFileStatus) {
    // A 213 without a readable size is final and does not lead to STAT.
    size = parseSizeReply(firstLine(answer));
    if (!size) recordRefusal();
  } else if (answer.codes[0] == reply_code::kFileUnavailable ||
             answer.codes[0] == reply_code::kServiceClosing) {
    // The server is going: a STAT would only find it gone.
    recordRefusal();
  } else {
    // Any other code, such as 500 or 502, ends up here. statSize records its own failure, so none
    // is recorded in this branch.
    size = statSize(name);
  }
  if (!size) {
    console::line(ftp_text::kFailed);
    return std::nullopt;
  }
  failure_ = {};
  console::line(std::string(ftp_text::kDoneOpen) + formatCount(*size) +
                std::string(ftp_text::kBytesClose));
  return size;
}

std::optional<std::uint64_t> FtpClient::statSize(std::string_view name) {
  const FtpReply& answer = sendLine(commandLine("STAT ", name, kNameArgumentMax));
  if (!answer.valid) {
    recordInvalidReply();
    return std::nullopt;
  }
  // The listing line stands between the status reply's first and last line.
  std::optional<std::uint64_t> size;
  if ((answer.codes[0] == reply_code::kSystemStatus ||
       answer.codes[0] == reply_code::kFileStatus) &&
      answer.lines.size() >= 3) {
    // Only the first line after the opening one is read, however many the server lists.
    size = parseStatListingSize(cutTo(answer.lines[1], kStatLineMax));
  }
  if (!size) recordRefusal();
  return size;
}

}  // namespace pellux
