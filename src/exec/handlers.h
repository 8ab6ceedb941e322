#pragma once
// The command handlers the executor dispatches to. Each returns true for success; a false
// result is the command's failure, and the handler has written its own log entries.
#include <cstdint>
#include <string>
#include <string_view>

#include "batch/command.h"
#include "exec/session.h"
#include "report/failure_cause.h"

namespace pellux {

/// The process-wide failure that the executor's closing log entry reports. Set only when
/// something fails; not reset between commands.
struct CommandFailure {
  FailureCause cause = FailureCause::NoFailure;
  std::int32_t detail = 0;
  bool wantSystemText = false;  ///< cleared at the start of every command

  void set(FailureCause newCause, std::int32_t newDetail, bool systemText = false) {
    cause = newCause;
    detail = newDetail;
    wantSystemText = systemText;
  }
};

struct HandlerContext {
  Session& session;
  CommandFailure& failure;
};

// File transfers (get, appget, put, appput). An empty first name means the list form.
bool getFiles(HandlerContext& context, const std::string& remote, const std::string& localOrList,
              bool append);
bool putFiles(HandlerContext& context, const std::string& local, const std::string& remoteOrList,
              bool append);

// User-command transfers, listings and remote commands.
bool saveListing(HandlerContext& context, const std::string& local, const std::string& mask,
                 bool namesOnly);
bool getByCommand(HandlerContext& context, const std::string& local, const std::string& command,
                  bool append);
bool putByCommand(HandlerContext& context, const std::string& local, const std::string& command);
bool remoteCommand(HandlerContext& context, const std::string& command,
                   const SuccessCodeList& codes, const std::string& responseFile);

// File and directory management, remote or local. An empty name means the list form.
bool deleteFiles(HandlerContext& context, const std::string& name, const std::string& list,
                 bool local);
bool renameFiles(HandlerContext& context, const std::string& from, const std::string& toOrList,
                 bool local);
bool makeDirectories(HandlerContext& context, const std::string& name, const std::string& list,
                     bool local);
bool removeDirectories(HandlerContext& context, const std::string& name, const std::string& list,
                       bool local);

}  // namespace pellux
