#pragma once
// Exchanges that are no step of the batch: what they show and log, and what they fail with,
// is the caller's to tell.
#include <string>
#include <vector>

#include "ftp/ftp_client.h"
#include "report/console.h"

namespace pellux {

/// While it lives, the client writes nothing to the console or the log, and the next entry's
/// queries wait for the data of a transfer of the batch, not of this exchange. When it ends,
/// with Restore::Failure the failure state and the last reply are put back as they were: only
/// the answer counts. With Restore::Nothing what failed stays recorded, for the caller to
/// report.
class FtpClient::QuietScope {
 public:
  enum class Restore { Failure, Nothing };
  QuietScope(FtpClient& client, Restore restore)
      : client_(client),
        restore_(restore),
        log_(std::exchange(client.log_, nullptr)),
        afterData_(std::exchange(client.afterData_, {})),
        failure_(client.failureState()),
        reply_(restore == Restore::Failure ? client.reply : FtpReply{}) {}
  ~QuietScope() {
    client_.log_ = log_;
    client_.afterData_ = std::move(afterData_);
    if (restore_ == Restore::Nothing) return;
    client_.restoreFailureState(failure_);
    client_.reply = std::move(reply_);
  }
  QuietScope(const QuietScope&) = delete;
  QuietScope& operator=(const QuietScope&) = delete;

 private:
  FtpClient& client_;
  Restore restore_;
  const console::Silence silence_;
  SessionLog* log_;
  std::vector<std::string> afterData_;
  FailureState failure_;
  FtpReply reply_;
};

}  // namespace pellux
