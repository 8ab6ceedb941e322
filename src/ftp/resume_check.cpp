// The check before an upload resumes: the remote file's last bytes against the local file's
// bytes at the same place, so that a resume never appends to another version of the file.
#include "ftp/ftp_client.h"
#include "ftp/quiet_scope.h"

namespace pellux {

ResumeCheck FtpClient::checkRemoteTail(std::string_view remote, const std::string& local,
                                       std::uint64_t offset,
                                       const std::function<bool()>& openData) {
  std::optional<ResumeOverlap> overlap = ResumeOverlap::fromLocalFile(local, offset, true);
  if (!overlap) return ResumeCheck::Unchecked;
  // The check is no step of the batch: its dialogue shows nowhere, and what it fails on is no
  // failure of the command, only a reason to send the whole file.
  const QuietScope quiet(*this, QuietScope::Restore::Failure);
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
    if (rest && controlSocket_) static_cast<void>(exchange("REST 0\r\n", 350));
    return ResumeCheck::Unchecked;
  };
  return compare();
}

}  // namespace pellux
