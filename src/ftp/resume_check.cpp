// The check before an upload resumes: the remote file's last bytes against the local file's
// bytes at the same place, so that a resume never appends to another version of the file.
#include <utility>

#include "ftp/ftp_client.h"
#include "report/console.h"

namespace pellux {

ResumeCheck FtpClient::checkRemoteTail(std::string_view remote, const std::string& local,
                                       std::uint64_t offset,
                                       const std::function<bool()>& openData) {
  std::optional<ResumeOverlap> overlap = ResumeOverlap::fromLocalFile(local, offset, true);
  if (!overlap) return ResumeCheck::Unchecked;
  // The check is no step of the batch: its dialogue shows nowhere, and what it fails on is no
  // failure of the command, only a reason to send the whole file.
  const console::Silence silence;
  SessionLog* const logging = std::exchange(log, nullptr);
  const FailureCause cause = failureCause;
  const std::int32_t error = socketError;
  const int savedLocalError = localError_;
  // The next entry's queries wait for the data of the upload itself, not of this check.
  const std::vector<std::string> afterData = std::exchange(afterData_, {});
  const auto compare = [&] {
    if (!openData()) return ResumeCheck::Unchecked;
    const bool rest = overlap->start() != 0;
    if (rest && !setRestart(overlap->start())) return ResumeCheck::Unchecked;
    const TransferJob job{commandLine("RETR ", remote, kNameArgumentMax),
                          std::nullopt,
                          remote,
                          std::nullopt,
                          local,
                          0,
                          &*overlap};
    const auto outcome = receiveTransfer(job, std::nullopt, false);
    if (outcome) return outcome->differs ? ResumeCheck::Differs : ResumeCheck::Matches;
    // A restart marker that no RETR used up would move the whole-file STOR that follows.
    if (rest && controlSocket) static_cast<void>(exchange("REST 0\r\n", 350));
    return ResumeCheck::Unchecked;
  };
  const ResumeCheck found = compare();
  log = logging;
  failureCause = cause;
  socketError = error;
  localError_ = savedLocalError;
  afterData_ = afterData;
  return found;
}

}  // namespace pellux
