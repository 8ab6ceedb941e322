#pragma once

// A scripted FTP server for tests: one thread, 127.0.0.1, an ephemeral port.
// Every command gets a realistic default answer unless a rule set by the test
// matches it; the test then asserts the dialogue from transcript().

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pellux::test {

class FtpSession;
struct ServerState;

// One scripted answer. Built by ScriptedFtpServer::on(); every setter
// returns *this so a rule reads as one chain.
//
// Control bytes: reply() gives the whole answer. Without reply() the
// built-in default answer is used, shaped by delay(), chunks() and
// oneBytePerWrite(). With a data action (sendData, receiveData, ...),
// reply() replaces both the preliminary and the closing reply and is
// written before the data; without reply() the answer is preliminary()
// (default "150 ...") before the data and finalReply() (default "226 ...",
// "426 ..." after a cut) after it.
class Rule {
 public:
  // Made by ScriptedFtpServer::on(); `guard` is the server's lock.
  Rule(std::string pattern, std::recursive_mutex& guard);

  Rule& reply(std::string bytes);
  // The reply in these pieces, with `pause` between writes.
  Rule& chunks(std::vector<std::string> parts, std::chrono::milliseconds pause);
  Rule& oneBytePerWrite();
  Rule& times(int n);
  // The first n matching lines pass the rule by (to the older rules or the default answer).
  Rule& after(int n);
  // Read the command, answer nothing (the connection stays open).
  Rule& silent();
  // Close the control connection instead of answering; after any reply()
  // bytes when those are given (a connection closed mid-reply), and in
  // place of the closing reply for data commands.
  Rule& closeControl();
  Rule& delay(std::chrono::milliseconds pause);

  Rule& sendData(std::string bytes);
  Rule& sendDataSlowly(std::string bytes, std::size_t chunk, std::chrono::milliseconds pause);
  // Send only the first n bytes of the data, then reset the data
  // connection and reply "426". Combine with sendData(); without it the
  // file's content (RETR) is cut.
  Rule& cutDataAfter(std::size_t n);
  // Read the data connection to its end; STOR/APPE store it as the named
  // file, other commands append it to uploadedData().
  Rule& receiveData();
  // For uploads: reset the data connection after n bytes received.
  Rule& stopAfterDataBytes(std::size_t n);
  // For uploads: read the data to its end but store only the first n bytes of this transfer,
  // and answer 226 all the same (a connection that ended early, as the server saw it).
  Rule& keepDataBytes(std::size_t n);
  // Neither accept (passive) nor connect (active) a data connection: the
  // passive listener is closed unaccepted. Only the preliminary reply is
  // sent, plus finalReply() when given.
  Rule& noDataConnection();
  Rule& finalReply(std::string bytes);
  // Data commands: wait this long after the data have ended before the closing reply.
  Rule& delayClosingReply(std::chrono::milliseconds pause);
  Rule& preliminary(std::string bytes);
  // Active mode: connect the data connection from this local address
  // (e.g. "127.0.0.2", a peer the client must refuse).
  Rule& connectDataFrom(std::string address);
  // Active mode: first open a stray data connection from this address,
  // which sends "stray data\r\n" and stays open, then the real one.
  Rule& strayDataConnectionFrom(std::string address);

 private:
  friend class FtpSession;
  enum class DataAction { None, Send, Receive, NoConnection };

  // Applies a setter under the server's lock (its thread reads rules).
  template <class Change>
  Rule& change(Change apply) {
    std::lock_guard lock(*guard_);
    apply();
    return *this;
  }

  std::recursive_mutex* guard_;
  std::string pattern_;
  std::optional<std::string> reply_;
  std::vector<std::string> chunks_;
  std::chrono::milliseconds chunkPause_{0};
  bool oneByte_ = false;
  int timesLeft_ = -1;  // -1: without limit
  int skipLeft_ = 0;
  bool silent_ = false;
  bool closeControl_ = false;
  std::chrono::milliseconds delay_{0};
  DataAction data_ = DataAction::None;
  std::optional<std::string> dataBytes_;
  std::size_t dataChunk_ = 0;  // 0: one write
  std::chrono::milliseconds dataPause_{0};
  std::optional<std::size_t> cutAfter_;
  std::optional<std::size_t> stopAfter_;
  std::optional<std::size_t> keep_;
  std::optional<std::string> finalReply_;
  std::chrono::milliseconds closingDelay_{0};
  std::optional<std::string> preliminary_;
  std::string dataFrom_;
  std::string strayFrom_;
};

class ScriptedFtpServer {
 public:
  struct Options {
    bool startListening = true;
    std::string rootDirectory{};        // empty: in-memory files
    std::uint16_t port = 0;             // 0: ephemeral
    std::string address = "127.0.0.1";  // or "::1"
    // Serves each control connection on a thread of its own, all at once; otherwise one after
    // the other. Rules, files and the transcript are shared.
    bool concurrentSessions = false;
  };

  ScriptedFtpServer();
  explicit ScriptedFtpServer(Options options);
  ~ScriptedFtpServer();
  ScriptedFtpServer(const ScriptedFtpServer&) = delete;
  ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

  // Starts listening and serving when Options::startListening was false;
  // returns false when the socket cannot be opened.
  bool start();
  // Closes every connection and joins the thread; bounded (about 2 s).
  void stop();

  std::uint16_t port() const;
  // "ftp://u:p@127.0.0.1:PORT/path" ("[::1]" on IPv6)
  std::string url(std::string user = "u", std::string password = "p", std::string path = "") const;

  // A pattern matches the whole line exactly or, ending in "*", by prefix;
  // the verb compares case-blind. Newest rules are tried first.
  // A PASV rule's reply may hold "{p1}" and "{p2}", an EPSV rule's "{port}":
  // the server opens a real passive listener and puts its port there.
  Rule& on(std::string pattern);
  void greeting(std::string bytes);
  // SIZE answers "550 SIZE not allowed in ASCII mode." until TYPE I, as some servers do.
  void refuseSizeInAscii();
  // Listings a directory tree can be walked with: FEAT answers (MLST offered when `mlsd`), LIST
  // shows each file's time as "Mon DD HH:MM" (within half a year of now) or "Mon DD  YYYY",
  // in UTC, and MLSD gives type, size, modify and unique facts. Without it LIST shows
  // "Jan 01 00:00" and FEAT is an unknown command.
  void serveTreeListings(bool mlsd);

  // In-memory file store, by path below "/" ("a.txt" and "/a.txt" are the
  // same file). With a root directory these act on the real files.
  void setFile(std::string name, std::string content);
  void setFileTime(std::string name, std::string yyyymmddhhmmss);
  void setDirectory(std::string name);
  void deleteFile(const std::string& name);
  std::optional<std::string> file(const std::string& name) const;
  // Data received by receiveData() rules on commands other than STOR/APPE.
  std::vector<std::string> uploadedData() const;

  std::vector<std::string> transcript() const;
  bool waitForCommand(const std::string& pattern, std::chrono::milliseconds timeout) const;
  // True once n control connections have been accepted and all of them ended.
  bool waitForConnectionsEnded(int n, std::chrono::milliseconds timeout) const;
  int connectionsAccepted() const;

 private:
  void serve();
  std::unique_ptr<ServerState> state_;
};

// "PORT 127,0,0,1,12,34" -> "PORT 127,0,0,1,*,*" and "EPRT |2|::1|1234|" ->
// "EPRT |2|::1|*|"; other lines unchanged.
std::vector<std::string> normalisePortArguments(std::vector<std::string> lines);

}  // namespace pellux::test
