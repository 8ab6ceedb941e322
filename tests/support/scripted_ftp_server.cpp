#include "support/scripted_ftp_server.h"

#include <cctype>

#include "support/ftp_session.h"
#include "support/server_state.h"

namespace pellux::test {
namespace {

constexpr Millis kAcceptSlice{100};

}  // namespace

// A trailing "*" is dropped and the rest compared as a prefix: "RETR *" needs the five characters
// "RETR ", so it matches "retr a.txt" but not a bare "RETR". A lone "*" matches every line.
bool patternMatches(const std::string& pattern, const std::string& line) {
  bool prefix = !pattern.empty() && pattern.back() == '*';
  std::size_t length = prefix ? pattern.size() - 1 : pattern.size();
  if (prefix ? line.size() < length : line.size() != length) return false;
  // The verb ends at the line's first blank. In "retr A.txt" positions 0 to 3 ignore case, and the
  // file name must match exactly.
  std::size_t verbEnd = std::min(line.find(' '), line.size());
  for (std::size_t i = 0; i < length; ++i) {
    // toupper is undefined for negative values, which a plain char above 127 could give.
    auto a = static_cast<unsigned char>(line[i]);
    auto b = static_cast<unsigned char>(pattern[i]);
    if (i < verbEnd ? std::toupper(a) != std::toupper(b) : a != b) return false;
  }
  return true;
}

Rule::Rule(std::string pattern, std::recursive_mutex& guard)
    : guard_(&guard), pattern_(std::move(pattern)) {}

// Each setter takes the lock separately, so a chain is not applied as one step. Complete it before
// the client can send a matching line.
Rule& Rule::reply(std::string bytes) {
  return change([&] { reply_ = std::move(bytes); });
}

Rule& Rule::chunks(std::vector<std::string> parts, std::chrono::milliseconds pause) {
  return change([&] {
    chunks_ = std::move(parts);
    chunkPause_ = pause;
  });
}

Rule& Rule::oneBytePerWrite() {
  return change([&] { oneByte_ = true; });
}

Rule& Rule::times(int n) {
  return change([&] { timesLeft_ = n; });
}

Rule& Rule::after(int n) {
  return change([&] { skipLeft_ = n; });
}

Rule& Rule::silent() {
  return change([&] { silent_ = true; });
}

Rule& Rule::closeControl() {
  return change([&] { closeControl_ = true; });
}

Rule& Rule::delay(std::chrono::milliseconds pause) {
  return change([&] { delay_ = pause; });
}

Rule& Rule::sendData(std::string bytes) {
  return change([&] {
    data_ = DataAction::Send;
    dataBytes_ = std::move(bytes);
  });
}

Rule& Rule::sendDataSlowly(std::string bytes, std::size_t chunk, std::chrono::milliseconds pause) {
  return sendData(std::move(bytes)).change([&] {
    dataChunk_ = chunk;
    dataPause_ = pause;
  });
}

// dataBytes_ is left alone, so this combines with sendData() in either order.
Rule& Rule::cutDataAfter(std::size_t n) {
  return change([&] {
    data_ = DataAction::Send;
    cutAfter_ = n;
  });
}

Rule& Rule::receiveData() {
  return change([&] { data_ = DataAction::Receive; });
}

Rule& Rule::stopAfterDataBytes(std::size_t n) {
  return change([&] {
    data_ = DataAction::Receive;
    stopAfter_ = n;
  });
}

Rule& Rule::keepDataBytes(std::size_t n) {
  return change([&] {
    data_ = DataAction::Receive;
    keep_ = n;
  });
}

Rule& Rule::delayClosingReply(std::chrono::milliseconds pause) {
  return change([&] { closingDelay_ = pause; });
}

// data_ holds a single action, so the last setter in a chain that sets it decides.
Rule& Rule::noDataConnection() {
  return change([&] { data_ = DataAction::NoConnection; });
}

Rule& Rule::finalReply(std::string bytes) {
  return change([&] { finalReply_ = std::move(bytes); });
}

Rule& Rule::preliminary(std::string bytes) {
  return change([&] { preliminary_ = std::move(bytes); });
}

Rule& Rule::connectDataFrom(std::string address) {
  return change([&] { dataFrom_ = std::move(address); });
}

Rule& Rule::strayDataConnectionFrom(std::string address) {
  return change([&] { strayFrom_ = std::move(address); });
}

ScriptedFtpServer::ScriptedFtpServer() : ScriptedFtpServer(Options{}) {}

ScriptedFtpServer::ScriptedFtpServer(Options options)
    : state_(std::make_unique<ServerState>(options.rootDirectory)) {
  state_->requestedPort = options.port;
  state_->address = options.address;
  state_->concurrent = options.concurrentSessions;
  if (options.startListening) start();
}

ScriptedFtpServer::~ScriptedFtpServer() { stop(); }

bool ScriptedFtpServer::start() {
  if (state_->listener.valid()) return true;
  // requestedPort stays as configured, while `port` gets the number actually bound; with 0
  // requested, a restart may yield a different one.
  state_->listener = listenOn(state_->address, state_->requestedPort);
  if (!state_->listener.valid()) return false;
  state_->port = localPort(state_->listener);
  // Cleared before the thread starts, or serve() would leave its loop at once after an earlier
  // stop().
  state_->stop = false;
  state_->thread = std::thread(&ScriptedFtpServer::serve, this);
  return true;
}

void ScriptedFtpServer::stop() {
  state_->stop = true;
  // The listener is reset only after the join, because serve() uses it until it returns. A second
  // call finds nothing to join.
  if (state_->thread.joinable()) state_->thread.join();
  state_->listener.reset();
}

void ScriptedFtpServer::serve() {
  ServerState& state = *state_;
  const auto session = [&state](Fd control) {
    FtpSession(state, std::move(control)).run();
    {
      // The temporary session is already destroyed here, so `ended` counts a connection only after
      // its FtpSession is gone. Changing it under the lock keeps a waiter from missing the update.
      std::lock_guard lock(state.guard);
      ++state.ended;
    }
    state.changed.notify_all();
  };
  std::vector<std::thread> sessions;
  while (!state.stop.load()) {
    Fd control = acceptWithin(state.listener, kAcceptSlice, state.stop);
    // No connection came in this slice; going round again rechecks `stop`.
    if (!control.valid()) continue;
    {
      std::lock_guard lock(state.guard);
      ++state.accepted;
    }
    if (state.concurrent) {
      sessions.emplace_back(session, std::move(control));
    } else {
      // Run on the accept thread itself, so the next client is not accepted until this session
      // ends.
      session(std::move(control));
    }
  }
  // Finished session threads also stay in the vector until here; destroying one unjoined would
  // terminate the program.
  for (std::thread& running : sessions) running.join();
}

std::uint16_t ScriptedFtpServer::port() const { return state_->port; }

std::string ScriptedFtpServer::url(std::string user, std::string password, std::string path) const {
  // A colon marks an IPv6 address, which needs brackets to set it apart from the port. The other
  // parts are inserted unescaped, and path "/a.txt" yields "//a.txt".
  const bool ipv6 = state_->address.find(':') != std::string::npos;
  const std::string host = ipv6 ? "[" + state_->address + "]" : state_->address;
  std::string text = "ftp://" + user + ":" + password + "@" + host + ":" + std::to_string(port());
  return path.empty() ? text : text + "/" + path;
}

Rule& ScriptedFtpServer::on(std::string pattern) {
  std::lock_guard lock(state_->guard);
  // Rules are held by pointer so that the reference returned to the test stays valid when the
  // vector grows.
  state_->rules.push_back(std::make_unique<Rule>(std::move(pattern), state_->guard));
  return *state_->rules.back();
}

void ScriptedFtpServer::greeting(std::string bytes) {
  std::lock_guard lock(state_->guard);
  state_->greeting = std::move(bytes);
}

void ScriptedFtpServer::serveTreeListings(bool mlsd) {
  std::lock_guard lock(state_->guard);
  state_->treeListings = mlsd;
}

void ScriptedFtpServer::refuseSizeInAscii() {
  std::lock_guard lock(state_->guard);
  state_->sizeOnlyInBinary = true;
}

void ScriptedFtpServer::setFile(std::string name, std::string content) {
  std::lock_guard lock(state_->guard);
  state_->store.write(resolvePath("/", name), std::move(content));
}

void ScriptedFtpServer::setFileTime(std::string name, std::string yyyymmddhhmmss) {
  std::lock_guard lock(state_->guard);
  state_->store.setModificationTime(resolvePath("/", name), yyyymmddhhmmss);
}

void ScriptedFtpServer::deleteFile(const std::string& name) {
  std::lock_guard lock(state_->guard);
  state_->store.remove(resolvePath("/", name));
}

void ScriptedFtpServer::setDirectory(std::string name) {
  std::string path = resolvePath("/", name);
  std::lock_guard lock(state_->guard);
  // Creates parents first: "/a/b" makes "/a", then "/a/b". The search starts at 1 to skip the
  // leading slash, and the break must come before the next step, where npos + 1 would wrap to 0.
  for (auto slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    state_->store.makeDirectory(path.substr(0, slash));
    if (slash == std::string::npos) break;
  }
}

std::optional<std::string> ScriptedFtpServer::file(const std::string& name) const {
  std::lock_guard lock(state_->guard);
  return state_->store.read(resolvePath("/", name));
}

std::vector<std::string> ScriptedFtpServer::uploadedData() const {
  std::lock_guard lock(state_->guard);
  return state_->uploads;
}

std::vector<std::string> ScriptedFtpServer::transcript() const {
  std::lock_guard lock(state_->guard);
  return state_->transcript;
}

bool ScriptedFtpServer::waitForCommand(const std::string& pattern,
                                       std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->guard);
  return state_->changed.wait_for(lock, timeout, [&] {
    // The whole transcript is searched, so a line received before the call counts, as does an
    // earlier repeat of the same command.
    for (const auto& line : state_->transcript)
      if (patternMatches(pattern, line)) return true;
    return false;
  });
}

bool ScriptedFtpServer::waitForConnectionsEnded(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->guard);
  // The count is cumulative and is not reset by stop() or start().
  return state_->changed.wait_for(lock, timeout, [&] { return state_->ended >= n; });
}

int ScriptedFtpServer::connectionsAccepted() const {
  std::lock_guard lock(state_->guard);
  return state_->accepted;
}

std::vector<std::string> normalisePortArguments(std::vector<std::string> lines) {
  for (auto& line : lines) {
    if (patternMatches("EPRT *", line)) {
      // For "EPRT |2|::1|1234|", `last` is the 4 and `before` the bar ahead of 1234, so the text
      // up to "::1" is kept.
      auto last = line.find_last_not_of('|');
      auto before = last == std::string::npos ? last : line.rfind('|', last);
      if (before != std::string::npos) line = line.substr(0, before) + "|*|";
      continue;
    }
    if (!patternMatches("PORT *", line)) continue;
    auto last = line.rfind(',');
    // The two last commas enclose the port's high byte. The test for 0 keeps last - 1 from
    // wrapping, and a line with fewer than two commas stays unchanged.
    auto second =
        last == std::string::npos || last == 0 ? std::string::npos : line.rfind(',', last - 1);
    if (second != std::string::npos) line = line.substr(0, second) + ",*,*";
  }
  return lines;
}

}  // namespace pellux::test
