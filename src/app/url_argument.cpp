#include "app/url_argument.h"

#include <optional>

#include "app/messages.h"
#include "app/usage.h"
#include "core/url.h"
#include "platform/platform.h"
#include "report/console.h"

namespace pellux {
namespace {

/// The first line of a URL file is read into a 1023-byte area.
constexpr std::size_t kUrlLineMax = 1022;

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

}  // namespace

void urlArgument(StartUp& state, std::string_view text) {
  markUrlGiven(state);
  takeUrl(state, text);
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

}  // namespace pellux
