#include "support/scripted_ftp_server.h"

namespace pellux::test {

Rule::Rule(std::string pattern, std::recursive_mutex& guard) : guard_(&guard), pattern_(std::move(pattern)) {}
Rule& Rule::reply(std::string bytes) { reply_ = std::move(bytes); return *this; }
Rule& Rule::chunks(std::vector<std::string> parts, std::chrono::milliseconds pause) { chunks_ = std::move(parts); chunkPause_ = pause; return *this; }
Rule& Rule::oneBytePerWrite() { oneByte_ = true; return *this; }
Rule& Rule::times(int n) { timesLeft_ = n; return *this; }
Rule& Rule::silent() { silent_ = true; return *this; }
Rule& Rule::closeControl() { closeControl_ = true; return *this; }
Rule& Rule::delay(std::chrono::milliseconds pause) { delay_ = pause; return *this; }
Rule& Rule::sendData(std::string bytes) { data_ = DataAction::Send; dataBytes_ = std::move(bytes); return *this; }
Rule& Rule::sendDataSlowly(std::string bytes, std::size_t chunk, std::chrono::milliseconds pause) { sendData(std::move(bytes)); dataChunk_ = chunk; dataPause_ = pause; return *this; }
Rule& Rule::cutDataAfter(std::size_t n) { if (data_ != DataAction::Send) data_ = DataAction::Send; cutAfter_ = n; return *this; }
Rule& Rule::receiveData() { data_ = DataAction::Receive; return *this; }
Rule& Rule::stopAfterDataBytes(std::size_t n) { data_ = DataAction::Receive; stopAfter_ = n; return *this; }
Rule& Rule::noDataConnection() { data_ = DataAction::NoConnection; return *this; }
Rule& Rule::finalReply(std::string bytes) { finalReply_ = std::move(bytes); return *this; }
Rule& Rule::preliminary(std::string bytes) { preliminary_ = std::move(bytes); return *this; }
bool Rule::matches(const std::string&) const { return false; }

struct ScriptedFtpServer::State {
  std::recursive_mutex guard;
  std::vector<std::unique_ptr<Rule>> rules;
};

ScriptedFtpServer::ScriptedFtpServer() : ScriptedFtpServer(Options{}) {}
ScriptedFtpServer::ScriptedFtpServer(Options) : state_(std::make_unique<State>()) {}
ScriptedFtpServer::~ScriptedFtpServer() = default;
bool ScriptedFtpServer::start() { return false; }
void ScriptedFtpServer::stop() {}
std::uint16_t ScriptedFtpServer::port() const { return 0; }
std::string ScriptedFtpServer::url(std::string user, std::string password, std::string path) const {
  return "ftp://" + user + ":" + password + "@127.0.0.1:" + std::to_string(port()) + "/" + path;
}
Rule& ScriptedFtpServer::on(std::string pattern) {
  state_->rules.push_back(std::make_unique<Rule>(std::move(pattern), state_->guard));
  return *state_->rules.back();
}
void ScriptedFtpServer::greeting(std::string) {}
void ScriptedFtpServer::setFile(std::string, std::string) {}
void ScriptedFtpServer::setFileTime(std::string, std::string) {}
void ScriptedFtpServer::setDirectory(std::string) {}
std::optional<std::string> ScriptedFtpServer::file(const std::string&) const { return std::nullopt; }
std::vector<std::string> ScriptedFtpServer::uploadedData() const { return {}; }
std::vector<std::string> ScriptedFtpServer::transcript() const { return {}; }
bool ScriptedFtpServer::waitForCommand(const std::string&, std::chrono::milliseconds) const { return false; }
bool ScriptedFtpServer::waitForConnectionsEnded(int, std::chrono::milliseconds) const { return false; }
int ScriptedFtpServer::connectionsAccepted() const { return 0; }
std::vector<std::string> normalisePortArguments(std::vector<std::string> lines) { return lines; }

}  // namespace pellux::test
