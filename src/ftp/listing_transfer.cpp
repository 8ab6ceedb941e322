// Listings read into entries as they arrive, for the operations that work on a directory
// rather than store its listing.
#include "ftp/ftp_client.h"
#include "ftp/listing.h"
#include "ftp/quiet_scope.h"

namespace pellux {

std::optional<Listing> FtpClient::listDirectory(ListingFormat format,
                                                std::optional<std::string_view> argument,
                                                const std::function<bool()>& openData) {
  // The caller tells what became of it: nothing on the console or in the log, and what failed
  // stays recorded.
  const QuietScope quiet(*this, QuietScope::Restore::Nothing);
  if (!openData()) return std::nullopt;
  const std::string verb = format == ListingFormat::Mlsd ? "MLSD" : "LIST";
  static const std::string kNoLocalFile;
  TransferJob job{argument ? commandLine(verb + " ", *argument, kPathArgumentMax) : verb + "\r\n",
                  std::nullopt,
                  argument,
                  std::nullopt,
                  kNoLocalFile,
                  0};
  ListingReader reader(format);
  const DataSink sink = [&reader](std::string_view bytes) { return reader.feed(bytes); };
  job.sink = &sink;
  const auto outcome = receiveTransfer(job, std::nullopt, false);
  if (!outcome) return std::nullopt;
  return reader.finish(!outcome->cut);
}

}  // namespace pellux
