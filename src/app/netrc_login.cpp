#include "app/netrc_login.h"

#include <optional>
#include <string>
#include <vector>

#include "app/exits.h"
#include "app/messages.h"
#include "core/netrc.h"
#include "core/url.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/printable.h"

namespace pellux {
namespace {

namespace text = app_text;

/// The named file, or the first of the default ones that exists (else the first of them);
/// std::nullopt when there is no default file to look for.
std::optional<std::string> netrcPath(const std::string& named) {
  if (!named.empty()) return named;
  const std::vector<std::string> candidates = platform::defaultNetrcFiles();
  if (candidates.empty()) return std::nullopt;
  for (const std::string& candidate : candidates) {
    if (platform::fileExists(candidate)) return candidate;
  }
  return candidates.front();
}

/// The whole file; std::nullopt with the error number kept when it cannot be read.
std::optional<std::string> readWhole(platform::File& file) {
  std::string content;
  char buffer[4096];
  for (;;) {
    const long count = file.read(buffer, sizeof buffer);
    if (count < 0) return std::nullopt;
    if (count == 0) return content;
    content.append(buffer, static_cast<std::size_t>(count));
  }
}

void goOnWithout(const std::string& message) {
  console::block(message + std::string(text::kNetrcGoingOn));
}

[[noreturn]] void refuse(const std::string& message) {
  console::block(message);
  exitProcess(ExitCode::Failure);
}

/// The file's text; std::nullopt (said on the console) when it cannot be had.
std::optional<std::string> netrcText(const std::string& path) {
  platform::File file = platform::File::openRead(path);
  std::optional<std::string> content;
  if (file) content = readWhole(file);
  if (content) return content;
  const int error = platform::lastError();
  if (!platform::fileExists(path)) {
    goOnWithout(std::string(text::kNetrcMissing) + printable(path));
  } else {
    goOnWithout(std::string(text::kNetrcUnreadable) + printable(path) +
                std::string(text::kNetrcReasonAfter) + platform::errorText(error));
  }
  return std::nullopt;
}

}  // namespace

void takeNetrcLogin(Session& session) {
  FtpUrl& url = session.url;
  if (!session.settings.netrcFile || url.passwordGiven) return;
  const std::optional<std::string> path = netrcPath(*session.settings.netrcFile);
  if (!path) {
    goOnWithout(std::string(text::kNetrcNoHome));
    return;
  }
  const std::optional<std::string> content = netrcText(*path);
  if (!content) return;
  const std::string host = hostForLookup(url.host);
  const auto user = url.userGiven ? std::optional<std::string_view>(url.user) : std::nullopt;
  const std::optional<NetrcEntry> entry = findNetrcEntry(*content, host, user);
  const std::string name = printable(*path);
  if (!entry) {
    goOnWithout(std::string(text::kNetrcNoEntry) + printable(host) +
                std::string(text::kNetrcNoEntryIn) + name);
    return;
  }
  if (holdsLineBreak(*entry)) {
    refuse(std::string(text::kNetrcFile) + name + std::string(text::kNetrcLineBreak) +
           printable(host) + std::string(text::kNetrcLineBreakEnd));
  }
  const auto status = platform::fileStatus(*path);
  if (entry->password && status && status->readableByOthers) {
    refuse(std::string(text::kNetrcFile) + name + std::string(text::kNetrcReadableByOthers) + name +
           std::string(text::kNetrcRefusedEnd));
  }
  if (entry->login) {
    url.user = *entry->login;
    // A login without password gets what a URL with that user and no password gets.
    url.password = entry->password.value_or("");
  } else if (entry->password) {
    url.password = *entry->password;
  }
  if (url.account.empty() && entry->account) url.account = *entry->account;
}

}  // namespace pellux
