#pragma once

// One control connection of a ScriptedFtpServer, from greeting to close.

#include <cstdint>
#include <optional>
#include <string>

#include "support/server_state.h"

namespace pellux::test {

class FtpSession {
 public:
  FtpSession(ServerState& state, Fd control);
  void run();

 private:
  struct Command {
    std::string line;
    std::string verb;      // upper case
    std::string argument;  // after the first blank
  };
  using Handler = bool (FtpSession::*)(const Command&);

  std::optional<std::string> readLine();
  std::optional<Rule> matchRule(const std::string& line);
  bool handle(const Command& command);
  bool runRule(const Command& command, const Rule& rule);
  bool write(const std::string& bytes);
  bool writeChunks(const Rule& rule);

  // Built-in answers; false ends the session.
  Handler defaultHandler(const std::string& verb) const;
  bool onUser(const Command&);
  bool onPass(const Command&);
  bool onAcct(const Command&);
  bool onPwd(const Command&);
  bool onCwd(const Command&);
  bool onCdup(const Command&);
  bool onType(const Command&);
  bool onModeOrStru(const Command&);
  bool onRest(const Command&);
  bool onPasv(const Command&);
  bool onPort(const Command&);
  bool onRetr(const Command&);
  bool onStore(const Command&);
  bool onList(const Command&);
  bool onSize(const Command&);
  bool onMdtm(const Command&);
  bool onFeat(const Command&);
  bool onMlsd(const Command&);
  std::string treeListing(const std::string& directory, bool mlsd) const;
  bool onStat(const Command&);
  bool onDele(const Command&);
  bool onRmd(const Command&);
  bool onMkd(const Command&);
  bool onRnfr(const Command&);
  bool onRnto(const Command&);
  bool onNoop(const Command&);
  bool onSyst(const Command&);
  bool onQuit(const Command&);
  bool onEpsv(const Command&);
  bool onEprt(const Command&);

  // Data connection: prepared by PASV/PORT, used by one transfer.
  bool openPassiveListener();
  std::string pasvReply() const;
  Fd openData(const Rule& rule);
  bool runTransfer(const Command& command, const Rule& rule);
  bool sendPayload(const Fd& data, const Command& command, const Rule& rule, std::int64_t offset,
                   bool& cut);
  bool receivePayload(const Fd& data, const Rule& rule, std::optional<FileStore::Upload>& upload,
                      bool& cut);
  std::string listing(const Command& command) const;
  std::string path(const std::string& name) const;
  template <class F>
  auto locked(F work) const {
    std::lock_guard lock(state_.guard);
    return work();
  }

  ServerState& state_;
  Fd control_;
  std::string pending_;   // bytes received after the last full line
  bool oneByte_ = false;  // shapes the writes of the command being answered
  std::string cwd_ = "/";
  bool binary_ = false;
  std::int64_t restOffset_ = 0;
  std::optional<std::string> renameFrom_;
  Fd passive_;
  Fd stray_;  // a stray active-mode connection, open until the transfer ends
  std::optional<Endpoint> active_;
};

}  // namespace pellux::test
