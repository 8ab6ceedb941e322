#pragma once
// Runs of the built program against an in-process scripted server, logged in as "u", with the
// fixed texts of such a session and its dialogue.
#include <string>

#include "pellux_run.h"
#include "support/scripted_ftp_server.h"

namespace pellux::test {

/// The URL as the program shows it, with the URL's directories.
inline std::string scriptedDisplay(const std::string& directories = "") {
  return "ftp://u:[password]@127.0.0.1:PORT/" + directories;
}

/// Everything before the first command, without and with /ilog:session.log.
inline const std::string kOpening = openingLines("u", scriptedDisplay(), false);
inline const std::string kLoggedOpening = openingLines("u", scriptedDisplay(), true);
inline const std::string kLogOpening = logOpeningLines(scriptedDisplay());

class ScriptedRun : public PelluxRun {
 protected:
  std::string url(const std::string& directories = "") const {
    return server.url("u", "p", directories);
  }
  std::string masked(const RunResult& result) const {
    return maskRun(result.output, server.port());
  }
  std::string maskedLog(const std::string& name = "session.log") const {
    return maskRun(read(name), server.port());
  }
  Lines dialogue() const { return normalisePortArguments(server.transcript()); }
  /// The commands of the last session, without its login and logout.
  Lines lastSession() const {
    Lines session;
    for (const std::string& line : dialogue()) {
      if (line == "USER u") {
        session.clear();
      } else if (line != "PASS p" && line != "PWD" && line != "QUIT") {
        session.push_back(line);
      }
    }
    return session;
  }

  ScriptedFtpServer server;
};

}  // namespace pellux::test
