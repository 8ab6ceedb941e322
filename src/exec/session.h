#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "batch/command_queue.h"
#include "batch/switch_table.h"
#include "core/settings.h"
#include "core/url.h"
#include "exec/exclude_pattern.h"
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
  /// "The server offers no hash" was said: once per run, shared with the further sessions of a
  /// parallel list.
  std::shared_ptr<std::atomic<bool>> noHashTold = std::make_shared<std::atomic<bool>>(false);
  /// What tree commands leave out, in the order given.
  std::vector<ExcludePattern> treeExcludes;

  /// Switches logging on or off. The client writes its own failure entries through the link
  /// set here, so that the link is null exactly while logging is off.
  void setLogging(bool on) {
    settings.logging = on;
    client.linkLog(on ? &log : nullptr);
  }

  /// A switch's value in effect: the client keeps those it reads, the settings the others.
  bool switchOn(const SwitchRow& row) const {
    return row.client != nullptr ? client.switches().*row.client : settings.*row.setting;
  }
  void turnSwitch(const SwitchRow& row, bool on) {
    if (row.client != nullptr) {
      client.setSwitch(row.client, on);
    } else {
      settings.*row.setting = on;
    }
  }
};

}  // namespace pellux
