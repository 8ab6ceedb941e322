/*
 * Serves one client's control connection: it reads command lines, records each in the shared
 * transcript, and answers from a matching scripted rule or else from the default handler for the
 * verb. PASV, EPSV, PORT and EPRT only prepare a data endpoint; the next transfer consumes it in
 * openData, so a client sets one up before each transfer. Downloads, uploads and listings all meet
 * in runTransfer, where an unscripted command brings a plain Rule of its own. Rules, transcript
 * and received uploads sit in ServerState under its guard, while the working directory, type,
 * restart offset and rename source belong to the session. A handler that returns false ends the
 * session.
 */
#include "support/ftp_session.h"

#include <fnmatch.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <map>

namespace pellux::test {
namespace {

// A client silent for this long ends the session, because readLine treats a timeout like a close.
constexpr Millis kControlIdle{10 * 60 * 1000};
constexpr Millis kWriteTimeout{10'000};
constexpr Millis kDataTimeout{60'000};
constexpr Millis kDataConnectTimeout{10'000};
// Paid after every single byte, so a 20-byte reply takes at least about 40 ms.
constexpr Millis kOneBytePause{2};
constexpr std::size_t kReceiveBlock = 64 * 1024;

// The cast to unsigned char matters: toupper is undefined for a negative char, which a non-ASCII
// byte can be.
std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty, since an empty string is found at every position.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::optional<Endpoint> parsePortArgument(const std::string& argument) {
  int numbers[6] = {};
  const char* at = argument.data();
  const char* end = argument.data() + argument.size();
  for (int i = 0; i < 6; ++i) {
    // from_chars skips no blanks and reports an error when no digit is there, so "127,,0" is
    // refused.
    auto [next, error] = std::from_chars(at, end, numbers[i]);
    if (error != std::errc() || numbers[i] < 0 || numbers[i] > 255) return std::nullopt;
    at = next;
    if (i < 5) {
      if (at == end || *at != ',') return std::nullopt;
      ++at;
    }
  }
  return Endpoint{std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                      std::to_string(numbers[2]) + "." + std::to_string(numbers[3]),
                  static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5])};
}

// "|1|127.0.0.1|5001|" or "|2|::1|5001|" (RFC 2428); any delimiter.
std::optional<Endpoint> parseEprtArgument(const std::string& argument) {
  if (argument.size() < 2) return std::nullopt;
  const char delimiter = argument.front();
  std::vector<std::string> fields;
  std::size_t at = 1;
  for (std::size_t end; (end = argument.find(delimiter, at)) != std::string::npos; at = end + 1) {
    fields.push_back(argument.substr(at, end - at));
  }
  if (fields.size() != 3 || at != argument.size() || (fields[0] != "1" && fields[0] != "2")) {
    return std::nullopt;
  }
  int port = 0;
  auto [end, error] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), port);
  // Comparing `end` with the end of the field refuses "5001x", which from_chars alone would read
  // as 5001.
  if (error != std::errc() || end != fields[2].data() + fields[2].size() || port <= 0 ||
      port > 65535)
    return std::nullopt;
  return Endpoint{fields[1], static_cast<std::uint16_t>(port)};
}

// The date is a constant because an Entry carries no time; treeListing is the variant that shows
// real ones.
std::string listingLine(const FileStore::Entry& entry, bool namesOnly) {
  if (namesOnly) return entry.name + "\r\n";
  return std::string(entry.directory ? "drwxr-xr-x 2" : "-rw-r--r-- 1") + " owner group " +
         std::to_string(entry.size) + " Jan 01 00:00 " + entry.name + "\r\n";
}

// Waits (bounded) until the peer has the bytes already sent, so that a
// reset after them does not discard them.
void drainSendQueue(const Fd& socket, const std::atomic<bool>& stop) {
  // At most 200 rounds of 5 ms, about a second. SIOCOUTQ reports the bytes the peer has not
  // acknowledged yet; an ioctl that fails ends the wait as well.
  for (int i = 0; i < 200 && !stop.load(); ++i) {
    int queued = 0;
    if (::ioctl(socket.get(), SIOCOUTQ, &queued) != 0 || queued == 0) return;
    pause(Millis(5), stop);
  }
}

}  // namespace

FtpSession::FtpSession(ServerState& state, Fd control)
    : state_(state), control_(std::move(control)) {}

void FtpSession::run() {
  std::string greeting;
  {
    std::lock_guard lock(state_.guard);
    greeting = state_.greeting;
  }
  if (!write(greeting)) return;
  while (auto line = readLine()) {
    {
      // Recorded before the command is handled, so a test can see it even when the rule delays the
      // reply or sends none. The inner scope releases the guard before the notification, so a
      // woken thread does not run straight into a held lock.
      std::lock_guard lock(state_.guard);
      state_.transcript.push_back(*line);
    }
    state_.changed.notify_all();
    Command command{*line, "", ""};
    // Only the first blank separates: "retr a b.txt" gives the verb "RETR" and the argument "a
    // b.txt". Without a blank the whole line is the verb and the argument stays empty.
    auto blank = line->find(' ');
    command.verb = upper(line->substr(0, blank));
    if (blank != std::string::npos) command.argument = line->substr(blank + 1);
    if (!handle(command)) break;
  }
}

// Bytes behind the newline stay in pending_, so several commands arriving in one read are returned
// one per call. A bare "\n" ends a line as well as "\r\n" does, and an unfinished line is dropped
// when the connection closes.
std::optional<std::string> FtpSession::readLine() {
  for (;;) {
    auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    auto got = receiveSome(control_, 4096, kControlIdle, state_.stop);
    if (got.closed || got.wait != Wait::Ready) return std::nullopt;
    pending_ += got.bytes;
  }
}

// Searches from the end of the list, so a later rule wins over an earlier one with a matching
// pattern. The counters are shared state, hence the guard for the whole search.
std::optional<Rule> FtpSession::matchRule(const std::string& line) {
  std::lock_guard lock(state_.guard);
  for (auto rule = state_.rules.rbegin(); rule != state_.rules.rend(); ++rule) {
    if ((*rule)->timesLeft_ == 0 || !patternMatches((*rule)->pattern_, line)) continue;
    // A rule still skipping uses up one skip and lets the search go on to earlier rules. With
    // skipLeft_ 1 and timesLeft_ 2, the first matching command passes by, the next two get the
    // rule, and later ones do not.
    if ((*rule)->skipLeft_ > 0) {
      --(*rule)->skipLeft_;
      continue;
    }
    // A negative count is never lowered, so such a rule applies without limit.
    if ((*rule)->timesLeft_ > 0) --(*rule)->timesLeft_;
    // Returns a copy, which the caller can use after the guard is released.
    return **rule;
  }
  return std::nullopt;
}

bool FtpSession::handle(const Command& command) {
  auto rule = matchRule(command.line);
  // Set anew for each command, so byte-by-byte sending lasts only for the replies to the command
  // whose rule asked for it.
  oneByte_ = rule && rule->oneByte_;
  if (rule) return runRule(command, *rule);
  Handler handler = defaultHandler(command.verb);
  if (!handler) return write("500 Unknown command.\r\n");
  return (this->*handler)(command);
}

// The order decides what a rule means: the delay comes first, then silence, then a data transfer,
// then a scripted reply. A rule with none of the last three, such as a mere delay, falls through
// to the default handler.
bool FtpSession::runRule(const Command& command, const Rule& rule) {
  if (rule.delay_.count() > 0 && !pause(rule.delay_, state_.stop)) return false;
  // Nothing is sent; with closeControl_ set, the session ends without a reply.
  if (rule.silent_) return !rule.closeControl_;
  if (rule.data_ != Rule::DataAction::None) return runTransfer(command, rule);
  bool scripted = rule.reply_ || !rule.chunks_.empty();
  if (!scripted) {
    // Hangs up instead of running the command, so the command has no effect on the store.
    if (rule.closeControl_) return false;
    Handler handler = defaultHandler(command.verb);
    if (!handler) return write("500 Unknown command.\r\n");
    return (this->*handler)(command);
  }
  // The side effects stay, so a scripted PASV or PORT reply can still be
  // followed by a real transfer.
  if (command.verb == "PASV") openPassiveListener();
  if (command.verb == "EPSV") openPassiveListener();
  if (command.verb == "PORT" || command.verb == "EPRT") {
    // Passive and active endpoints exclude each other, and openData looks at passive_ first, so a
    // leftover listener would hide the client's address.
    passive_.reset();
    active_ = command.verb == "PORT" ? parsePortArgument(command.argument)
                                     : parseEprtArgument(command.argument);
  }
  // Chunks take precedence over reply_. Dereferencing reply_ is valid here because a rule with
  // neither has already returned above.
  bool written = rule.chunks_.empty() ? write(*rule.reply_) : writeChunks(rule);
  return written && !rule.closeControl_;
}

// Fills in the port placeholders while a passive listener is open: for port 5001, {p1} becomes 19,
// {p2} 137 and {port} 5001. Once openData has closed the listener, placeholders are sent as they
// stand.
bool FtpSession::write(const std::string& bytes) {
  std::string text = bytes;
  if (passive_.valid()) {
    auto port = localPort(passive_);
    text = replaceAll(replaceAll(text, "{p1}", std::to_string(port / 256)), "{p2}",
                      std::to_string(port % 256));
    text = replaceAll(text, "{port}", std::to_string(port));
  }
  if (!oneByte_) return sendAll(control_, text, kWriteTimeout, state_.stop);
  for (char c : text) {
    if (!sendAll(control_, std::string_view(&c, 1), kWriteTimeout, state_.stop)) return false;
    if (!pause(kOneBytePause, state_.stop)) return false;
  }
  return true;
}

// Pauses between chunks only, not before the first. Each chunk goes through write(), so a
// placeholder must lie within one chunk to be replaced.
bool FtpSession::writeChunks(const Rule& rule) {
  for (std::size_t i = 0; i < rule.chunks_.size(); ++i) {
    if (i > 0 && !pause(rule.chunkPause_, state_.stop)) return false;
    if (!write(rule.chunks_[i])) return false;
  }
  return true;
}

std::string FtpSession::path(const std::string& name) const { return resolvePath(cwd_, name); }

// The table is built once and shared by all sessions; a null result means an unknown verb, which
// the callers answer with 500. A new verb needs an entry here, and a listing or upload verb is
// also compared by name in the transfer code below.
FtpSession::Handler FtpSession::defaultHandler(const std::string& verb) const {
  static const std::map<std::string, Handler> handlers = {
      {"USER", &FtpSession::onUser},       {"PASS", &FtpSession::onPass},
      {"ACCT", &FtpSession::onAcct},       {"PWD", &FtpSession::onPwd},
      {"XPWD", &FtpSession::onPwd},        {"CWD", &FtpSession::onCwd},
      {"CDUP", &FtpSession::onCdup},       {"TYPE", &FtpSession::onType},
      {"MODE", &FtpSession::onModeOrStru}, {"STRU", &FtpSession::onModeOrStru},
      {"REST", &FtpSession::onRest},       {"PASV", &FtpSession::onPasv},
      {"PORT", &FtpSession::onPort},       {"EPSV", &FtpSession::onEpsv},
      {"EPRT", &FtpSession::onEprt},       {"RETR", &FtpSession::onRetr},
      {"STOR", &FtpSession::onStore},      {"APPE", &FtpSession::onStore},
      {"LIST", &FtpSession::onList},       {"NLST", &FtpSession::onList},
      {"SIZE", &FtpSession::onSize},       {"MDTM", &FtpSession::onMdtm},
      {"FEAT", &FtpSession::onFeat},       {"MLSD", &FtpSession::onMlsd},
      {"STAT", &FtpSession::onStat},       {"DELE", &FtpSession::onDele},
      {"RMD", &FtpSession::onRmd},         {"MKD", &FtpSession::onMkd},
      {"RNFR", &FtpSession::onRnfr},       {"RNTO", &FtpSession::onRnto},
      {"NOOP", &FtpSession::onNoop},       {"SYST", &FtpSession::onSyst},
      {"QUIT", &FtpSession::onQuit},
  };
  auto found = handlers.find(verb);
  return found == handlers.end() ? nullptr : found->second;
}

bool FtpSession::onUser(const Command& c) {
  return write("331 Password required for " + c.argument + ".\r\n");
}
bool FtpSession::onPass(const Command&) { return write("230 Login successful.\r\n"); }
bool FtpSession::onAcct(const Command&) { return write("230 Account accepted.\r\n"); }
bool FtpSession::onPwd(const Command&) {
  return write("257 \"" + cwd_ + "\" is the current directory\r\n");
}
bool FtpSession::onNoop(const Command&) { return write("200 NOOP ok.\r\n"); }
bool FtpSession::onSyst(const Command&) { return write("215 UNIX Type: L8\r\n"); }
bool FtpSession::onModeOrStru(const Command&) { return write("200 Mode set.\r\n"); }

bool FtpSession::onQuit(const Command&) {
  write("221 Goodbye.\r\n");
  return false;
}

// cwd_ changes only after the directory is known to exist, so a refused CWD leaves the session
// where it was.
bool FtpSession::onCwd(const Command& c) {
  std::string target = path(c.argument);
  if (!locked([&] { return state_.store.isDirectory(target); }))
    return write("550 Failed to change directory.\r\n");
  cwd_ = target;
  return write("250 Directory successfully changed.\r\n");
}

// resolvePath does not climb above "/", so CDUP at the root succeeds and stays there.
bool FtpSession::onCdup(const Command& c) { return onCwd(Command{c.line, "CWD", ".."}); }

// Accepts anything that starts with A, such as "A N". The type affects only SIZE and the wording
// of the opening reply; file bytes are sent unchanged in either mode.
bool FtpSession::onType(const Command& c) {
  std::string type = upper(c.argument);
  if (type.rfind("A", 0) == 0) {
    binary_ = false;
    return write("200 Switching to ASCII mode.\r\n");
  }
  if (type == "I" || type == "L 8") {
    binary_ = true;
    return write("200 Switching to Binary mode.\r\n");
  }
  return write("504 Unrecognised TYPE command.\r\n");
}

// The offset waits in restOffset_ until the next runTransfer takes and clears it, so PASV or PORT
// may come between REST and RETR. A malformed number leaves an earlier offset in place.
bool FtpSession::onRest(const Command& c) {
  std::int64_t offset = 0;
  auto [end, error] =
      std::from_chars(c.argument.data(), c.argument.data() + c.argument.size(), offset);
  if (error != std::errc() || end != c.argument.data() + c.argument.size() || offset < 0)
    return write("501 REST requires a number.\r\n");
  restOffset_ = offset;
  return write("350 Restart position accepted (" + std::to_string(offset) + ").\r\n");
}

// Replaces any earlier listener and forgets an active address, so the latest command decides. Port
// 0 lets the system choose a free port, which write() reads back with localPort.
bool FtpSession::openPassiveListener() {
  active_.reset();
  passive_ = listenOn(state_.address, 0, 1);
  return passive_.valid();
}

bool FtpSession::onPasv(const Command&) {
  if (!openPassiveListener()) return write("425 Cannot open passive connection.\r\n");
  return write("227 Entering Passive Mode (127,0,0,1,{p1},{p2})\r\n");
}

bool FtpSession::onEpsv(const Command&) {
  if (!openPassiveListener()) return write("425 Cannot open passive connection.\r\n");
  return write("229 Entering Extended Passive Mode (|||{port}|)\r\n");
}

bool FtpSession::onEprt(const Command& c) {
  auto target = parseEprtArgument(c.argument);
  if (!target) return write("501 Illegal EPRT command.\r\n");
  passive_.reset();
  active_ = target;
  return write("200 EPRT command successful.\r\n");
}

bool FtpSession::onPort(const Command& c) {
  auto target = parsePortArgument(c.argument);
  if (!target) return write("501 Illegal PORT command.\r\n");
  passive_.reset();
  active_ = target;
  return write("200 PORT command successful.\r\n");
}

// This rule is not added to state_.rules; it only tells runTransfer which way the data flows.
bool FtpSession::onRetr(const Command& c) {
  Rule rule("", state_.guard);
  rule.data_ = Rule::DataAction::Send;
  return runTransfer(c, rule);
}

bool FtpSession::onStore(const Command& c) {
  Rule rule("", state_.guard);
  rule.data_ = Rule::DataAction::Receive;
  return runTransfer(c, rule);
}

// Only the direction is shared with RETR: sendPayload looks at the verb and sends a listing
// instead of a file.
bool FtpSession::onList(const Command& c) { return onRetr(c); }

bool FtpSession::onSize(const Command& c) {
  if (locked([&] { return state_.sizeOnlyInBinary; }) && !binary_) {
    return write("550 SIZE not allowed in ASCII mode.\r\n");
  }
  auto size = locked([&] { return state_.store.size(path(c.argument)); });
  return write(size ? "213 " + std::to_string(*size) + "\r\n" : "550 Could not get file size.\r\n");
}

bool FtpSession::onMdtm(const Command& c) {
  auto stamp = locked([&] { return state_.store.modificationTime(path(c.argument)); });
  return write(stamp ? "213 " + *stamp + "\r\n" : "550 Could not get file modification time.\r\n");
}

bool FtpSession::onFeat(const Command&) {
  // treeListings has three states. Unset, FEAT and MLSD are unknown commands; false, FEAT answers
  // without the MLST line and MLSD stays unknown; true, both work. LIST uses the tree format
  // whenever it is set, even to false.
  const auto tree = locked([&] { return state_.treeListings; });
  if (!tree) return write("500 Unknown command.\r\n");
  return write(std::string("211-Features:\r\n") +
               (*tree ? " MLST type*;size*;modify*;unique*;\r\n" : "") +
               " MDTM\r\n SIZE\r\n REST STREAM\r\n211 End\r\n");
}

bool FtpSession::onMlsd(const Command& c) {
  const auto tree = locked([&] { return state_.treeListings; });
  if (!tree || !*tree) return write("500 Unknown command.\r\n");
  return onRetr(c);
}

// Takes no lock itself: listing() calls it with the guard held, and any other caller has to do the
// same.
std::string FtpSession::treeListing(const std::string& directory, bool mlsd) const {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string text = mlsd ? "type=cdir;unique=" + directory + "; .\r\n" : "";
  for (const auto& entry : state_.store.list(directory)) {
    // The root is a special case so that its entries become "/name" and not "//name".
    const std::string full = directory == "/" ? "/" + entry.name : directory + "/" + entry.name;
    // Directories get a fixed time; files show the one the store holds.
    const std::string stamp =
        entry.directory ? "20240101000000" : state_.store.modificationTime(full).value_or("");
    if (mlsd) {
      text += entry.directory ? "type=dir;" : "type=file;size=" + std::to_string(entry.size) + ";";
      text += "modify=" + stamp + ";unique=" + full + "; " + entry.name + "\r\n";
      continue;
    }
    std::tm fields{};
    // tm counts years from 1900 and months from 0, so "20240315093000" becomes year 124, month 2,
    // day 15, 09:30.
    fields.tm_year = std::stoi(stamp.substr(0, 4)) - 1900;
    fields.tm_mon = std::stoi(stamp.substr(4, 2)) - 1;
    fields.tm_mday = std::stoi(stamp.substr(6, 2));
    fields.tm_hour = std::stoi(stamp.substr(8, 2));
    fields.tm_min = std::stoi(stamp.substr(10, 2));
    // timegm reads the fields as UTC, which is how the store writes its stamps; mktime would shift
    // them by the local time zone.
    const std::time_t when = ::timegm(&fields);
    // Like ls, a date less than 180 days old shows the time ("Mar 15 09:30") and an older one the
    // year ("Mar 15  2024"). A time in the future gives a negative difference and counts as
    // recent.
    const bool recent = std::time(nullptr) - when < 180L * 24 * 3600;
    char date[32];
    if (recent) {
      std::snprintf(date, sizeof date, "%s %2d %02d:%02d", kMonths[fields.tm_mon], fields.tm_mday,
                    fields.tm_hour, fields.tm_min);
    } else {
      std::snprintf(date, sizeof date, "%s %2d  %04d", kMonths[fields.tm_mon], fields.tm_mday,
                    1900 + fields.tm_year);
    }
    text += std::string(entry.directory ? "drwxr-xr-x 2" : "-rw-r--r-- 1") + " owner group " +
            std::to_string(entry.size) + " " + date + " " + entry.name + "\r\n";
  }
  return text;
}

bool FtpSession::onStat(const Command& c) {
  if (c.argument.empty())
    return write("211-pellux test server status:\r\n     Logged in\r\n211 End of status\r\n");
  std::string target = path(c.argument);
  // The check and the listing share one lock, so the entry cannot vanish in between. nullopt means
  // missing, whereas an empty directory gives an empty text and still a 211 reply.
  auto lines = locked([&]() -> std::optional<std::string> {
    if (!state_.store.isFile(target) && !state_.store.isDirectory(target)) return std::nullopt;
    std::string text;
    for (const auto& entry : state_.store.list(target)) text += listingLine(entry, false);
    return text;
  });
  if (!lines) return write("550 " + c.argument + ": No such file or directory.\r\n");
  return write("211-Status of " + c.argument + ":\r\n" + *lines + "211 End of status\r\n");
}

bool FtpSession::onDele(const Command& c) {
  return write(locked([&] { return state_.store.remove(path(c.argument)); })
                   ? "250 Delete operation successful.\r\n"
                   : "550 Delete operation failed.\r\n");
}

bool FtpSession::onRmd(const Command& c) {
  return write(locked([&] { return state_.store.removeDirectory(path(c.argument)); })
                   ? "250 Remove directory operation successful.\r\n"
                   : "550 Remove directory operation failed.\r\n");
}

bool FtpSession::onMkd(const Command& c) {
  // The reply names the resolved path: "MKD b" in "/a" answers with "/a/b".
  std::string target = path(c.argument);
  return write(locked([&] { return state_.store.makeDirectory(target); })
                   ? "257 \"" + target + "\" created\r\n"
                   : "550 Create directory operation failed.\r\n");
}

bool FtpSession::onRnfr(const Command& c) {
  std::string source = path(c.argument);
  if (!locked([&] { return state_.store.isFile(source) || state_.store.isDirectory(source); })) {
    // A failed RNFR also forgets an earlier source, so a following RNTO cannot rename the wrong
    // file.
    renameFrom_.reset();
    return write("550 RNFR command failed.\r\n");
  }
  renameFrom_ = source;
  return write("350 Ready for RNTO.\r\n");
}

bool FtpSession::onRnto(const Command& c) {
  if (!renameFrom_) return write("503 RNFR required first.\r\n");
  std::string source = *renameFrom_;
  // Cleared before the outcome is known, so every RNTO needs an RNFR of its own, even after a
  // failed rename.
  renameFrom_.reset();
  return write(locked([&] { return state_.store.rename(source, path(c.argument)); })
                   ? "250 Rename successful.\r\n"
                   : "550 Rename failed.\r\n");
}

std::string FtpSession::listing(const Command& command) const {
  bool namesOnly = command.verb == "NLST";
  // Options such as "-la" are accepted and ignored, as most servers do.
  std::string argument = command.argument;
  // Strips one option per round: "-a -l /pub" becomes "-l /pub", then "/pub". A lone "-la" leaves
  // an empty argument, which is resolved against the working directory.
  while (argument.rfind("-", 0) == 0) {
    auto blank = argument.find(' ');
    argument = blank == std::string::npos ? "" : argument.substr(blank + 1);
  }
  std::string text;
  std::lock_guard lock(state_.guard);
  // Leaves before the wildcard branch, so a tree listing takes "*" in its argument literally.
  if (state_.treeListings && command.verb != "NLST") {
    return treeListing(path(argument), command.verb == "MLSD");
  }
  if (argument.find_first_of("*?[") != std::string::npos) {
    std::string mask = path(argument);
    auto slash = mask.rfind('/');
    std::string directory = slash == 0 ? "/" : mask.substr(0, slash);
    std::string pattern = mask.substr(slash + 1);
    for (const auto& entry : state_.store.list(directory))
      if (::fnmatch(pattern.c_str(), entry.name.c_str(), 0) == 0)
        text += listingLine(entry, namesOnly);
    return text;
  }
  for (const auto& entry : state_.store.list(path(argument))) text += listingLine(entry, namesOnly);
  return text;
}

// Uses up the prepared endpoint whether or not the connection succeeds. Without an endpoint it
// returns an invalid Fd, which runTransfer answers with 425.
Fd FtpSession::openData(const Rule& rule) {
  Fd data;
  if (passive_.valid()) {
    data = acceptWithin(passive_, kDataConnectTimeout, state_.stop);
  } else if (active_) {
    // Connects and sends before the real data connection, so a client that takes the first caller
    // gets the stray bytes. stray_ is a member so that this connection stays open until
    // runTransfer closes it.
    if (!rule.strayFrom_.empty()) {
      stray_ = connectWithin(*active_, kDataConnectTimeout, state_.stop, rule.strayFrom_);
      if (stray_.valid()) sendAll(stray_, "stray data\r\n", kWriteTimeout, state_.stop);
    }
    data = connectWithin(*active_, kDataConnectTimeout, state_.stop, rule.dataFrom_);
  }
  passive_.reset();
  active_.reset();
  return data;
}

namespace {

std::string openingReply(const std::string& verb, const std::string& argument, bool binary,
                         std::optional<std::int64_t> size) {
  if (verb == "RETR")
    return std::string("150 Opening ") + (binary ? "BINARY" : "ASCII") +
           " mode data connection for " + argument +
           (size ? " (" + std::to_string(*size) + " bytes)" : "") + ".\r\n";
  if (verb == "LIST" || verb == "NLST") return "150 Here comes the directory listing.\r\n";
  if (verb == "STOR" || verb == "APPE") return "150 Ok to send data.\r\n";
  return "150 Opening data connection.\r\n";
}

}  // namespace

bool FtpSession::runTransfer(const Command& command, const Rule& rule) {
  bool isUpload = command.verb == "STOR" || command.verb == "APPE";
  std::string target = path(command.argument);
  std::int64_t offset = restOffset_;
  // Cleared before anything can fail, so an offset applies to one transfer only and never leaks
  // into the next.
  restOffset_ = 0;
  // Refused before openData, so the prepared endpoint remains usable for another attempt. A rule
  // with its own dataBytes_ needs no file in the store.
  if (rule.data_ == Rule::DataAction::Send && !rule.dataBytes_ && command.verb == "RETR" &&
      !locked([&] { return state_.store.isFile(target); }))
    return write("550 Failed to open file.\r\n");
  std::optional<FileStore::Upload> upload;
  if (rule.data_ == Rule::DataAction::Receive && isUpload) {
    upload =
        locked([&] { return state_.store.beginUpload(target, offset, command.verb == "APPE"); });
    if (!upload) return write("553 Could not create file.\r\n");
  }
  std::optional<std::int64_t> size;
  if (!rule.dataBytes_) size = locked([&] { return state_.store.size(target); });
  // A scripted reply_ comes first, then preliminary_, then the wording for the verb.
  std::string opening =
      rule.reply_
          ? *rule.reply_
          : rule.preliminary_.value_or(openingReply(command.verb, command.argument, binary_, size));
  // Drops the endpoints and plays only the replies; no closing reply is made up when finalReply_
  // is unset.
  if (rule.data_ == Rule::DataAction::NoConnection) {
    passive_.reset();
    active_.reset();
    if (!write(opening) || (rule.finalReply_ && !write(*rule.finalReply_))) return false;
    return !rule.closeControl_;
  }
  // The connection is made before the opening reply goes out. A passive client that waits for the
  // 150 before connecting gets 425 after kDataConnectTimeout instead.
  Fd data = openData(rule);
  if (!data.valid()) return write("425 Failed to establish connection.\r\n");
  if (!(rule.chunks_.empty() ? write(opening) : writeChunks(rule))) return false;
  bool cut = false;
  bool ok = rule.data_ == Rule::DataAction::Send ? sendPayload(data, command, rule, offset, cut)
                                                 : receivePayload(data, rule, upload, cut);
  // The sent bytes must reach the client before the abort, or the cut would come earlier than the
  // rule's byte count.
  if (cut) {
    drainSendQueue(data, state_.stop);
    data.abort();
  }
  // Closed before the closing reply, since the close is what marks the end of the data for the
  // client.
  data.reset();
  stray_.reset();
  if (rule.closeControl_) return false;
  if (rule.closingDelay_.count() > 0 && !pause(rule.closingDelay_, state_.stop)) return false;
  std::string closing =
      (cut || !ok) ? "426 Connection closed; transfer aborted.\r\n" : "226 Transfer complete.\r\n";
  // A scripted reply_ stands for the whole answer, so no 226 or 426 follows it unless the rule
  // sets finalReply_.
  if (rule.reply_) closing.clear();
  return write(rule.finalReply_.value_or(closing));
}

bool FtpSession::sendPayload(const Fd& data, const Command& command, const Rule& rule,
                             std::int64_t offset, bool& cut) {
  // Counts across all pieces, so cutAfter_ applies to the whole payload and not to each piece read
  // from the store.
  std::size_t sent = 0;
  bool ok = true;
  auto emit = [&](std::string_view piece) {
    while (!piece.empty()) {
      std::size_t n = rule.dataChunk_ > 0 ? std::min(piece.size(), rule.dataChunk_) : piece.size();
      // With dataChunk_ 4 and cutAfter_ 10, the sends are 4, 4 and 2 bytes; then n is 0 and emit
      // stops. That leaves `ok` true, because a planned cut is reported through `cut`.
      if (rule.cutAfter_) n = std::min(n, *rule.cutAfter_ - sent);
      if (n == 0) return false;
      if (!sendAll(data, piece.substr(0, n), kDataTimeout, state_.stop)) return ok = false;
      sent += n;
      piece.remove_prefix(n);
      if (rule.dataChunk_ > 0 && !pause(rule.dataPause_, state_.stop)) return ok = false;
    }
    return true;
  };
  // Set up front, so the connection is aborted even when the payload is shorter than cutAfter_.
  cut = rule.cutAfter_.has_value();
  if (rule.dataBytes_) {
    emit(*rule.dataBytes_);
  } else if (command.verb != "RETR") {
    emit(listing(command));
  } else if (state_.store.onDisk()) {
    // emit serves as the sink, so its false also stops the reading of the file.
    state_.store.readPieces(path(command.argument), offset, emit);
  } else {
    // Copied under the guard and sent after it is released, so a slow client does not block the
    // other users of the state.
    auto content = locked([&] { return state_.store.read(path(command.argument)); }).value_or("");
    // substr throws when the start lies past the end. The minimum turns REST 8 on a 5-byte file
    // into an empty transfer.
    emit(std::string_view(content).substr(
        std::min<std::size_t>(content.size(), static_cast<std::size_t>(offset))));
  }
  return ok;
}

bool FtpSession::receivePayload(const Fd& data, const Rule& rule,
                                std::optional<FileStore::Upload>& upload, bool& cut) {
  std::string received;
  std::size_t total = 0;
  bool ok = true;
  for (;;) {
    std::size_t capacity = kReceiveBlock;
    // Limits each read to what is still allowed: with stopAfter_ 70000, a full first block of
    // 65536 leaves at most 4464 for the next, and the check then reports the cut.
    if (rule.stopAfter_) {
      if (total >= *rule.stopAfter_) {
        cut = true;
        break;
      }
      capacity = std::min(capacity, *rule.stopAfter_ - total);
    }
    auto got = receiveSome(data, capacity, kDataTimeout, state_.stop);
    if (got.wait != Wait::Ready) {
      ok = false;
      break;
    }
    if (got.closed) break;
    std::string_view bytes = got.bytes;
    // `total` still holds the count before this block. With keep_ 10, 8 bytes received and 5
    // arriving, 2 are kept and 3 dropped; reading goes on, so the client still gets its normal
    // closing reply.
    if (rule.keep_) bytes = bytes.substr(0, *rule.keep_ - std::min(*rule.keep_, total));
    total += got.bytes.size();
    // A failed add does not stop the loop: the client can send everything and learns of the
    // failure from the closing 426.
    if (upload)
      ok = upload->add(bytes) && ok;
    else
      received += bytes;
  }
  // A partial upload is kept, as real servers keep it.
  if (upload) {
    locked([&] {
      upload->finish();
      return 0;
    });
  } else {
    // Without an upload into the store, as when a receiving rule matches a verb other than STOR or
    // APPE, the bytes are kept in state_.uploads, even after a timeout or a cut.
    locked([&] {
      state_.uploads.push_back(std::move(received));
      return 0;
    });
  }
  return ok;
}

}  // namespace pellux::test
