#pragma once
#include <string>

#include "batch/command_queue.h"
#include "core/settings.h"
#include "core/url.h"
#include "ftp/ftp_client.h"
#include "report/session_log.h"

namespace pellux {

/// The process-wide objects of one run, built in main and passed by reference.
struct Session {
  RunSettings settings;
  FtpUrl url;
  SessionLog log;
  CommandQueue queue{settings, log};
  FtpClient client;
  std::string displayUrl;
};

}  // namespace pellux
