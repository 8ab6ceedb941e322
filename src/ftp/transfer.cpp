// The one receive loop and the one send loop behind every download, listing and upload.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "ftp/ftp_client.h"
#include "ftp/messages.h"
#include "platform/emergency.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/format.h"
#include "report/messages.h"

namespace pellux {
namespace {

namespace text = ftp_text;

/// Received data is gathered into writes of about a megabyte (measured: a quarter of that
/// cost a tenth more kernel time per gigabyte).
constexpr std::size_t kFileBufferSize = 100 * kBlockSize;
/// Decrypted data go to the file while still in the processor's cache: from a megabyte
/// gathered, the copy into the file cache read them back from memory and took a third of a TLS
/// download's client time (perf); in 64 KiB pieces it took a tenth.
constexpr std::size_t kSecureFileBufferSize = 64 * 1024;
/// The most a TLS record carries: one read per record, where a block would split each in two.
constexpr std::size_t kTlsRecordSize = 16 * 1024;
/// ASCII uploads read a whole number of blocks at a time, so that every block converted but
/// the last is a full one.
constexpr std::size_t kUploadReadSize = 6 * kBlockSize;
/// Binary uploads send 64 KiB at a time with Nagle's algorithm off: against vsftpd on loopback
/// that left the server waiting for data a quarter as often as 60 KiB sends did. Small enough
/// to stay in the processor's cache between the read and the send (a megabyte here doubled the
/// kernel time of an upload); sending straight from the file cache (sendfile) made the
/// receiving side slower than the copy it saved here.
constexpr std::size_t kBinarySendSize = 64 * 1024;
static_assert(kUploadReadSize <= kBinarySendSize, "both reads use one buffer");

constexpr bool isTransferStartCode(int code) {
  return code == reply_code::kDataAlreadyOpen || code == reply_code::kOpeningData;
}
constexpr bool isTransferEndCode(int code) {
  return code == reply_code::kClosingData || code == reply_code::kFileActionDone;
}

/// A file buffer left uninitialised: a small file then touches a page or two of it, not a
/// megabyte, and nobody pays for zeroing what is overwritten anyway.
std::unique_ptr<char[]> newFileBuffer(std::size_t size) {
  return std::make_unique_for_overwrite<char[]>(size);
}

/// Collects the data for the local file (or the sink that takes them instead) and writes
/// them in large pieces.
class FileWriter {
 public:
  // The buffer is known to the abort handler, which writes out its complete part.
  FileWriter(platform::File& file, const FtpClient::DataSink* sink, std::size_t capacity)
      : file_(file), sink_(sink), capacity_(capacity), buffer_(newFileBuffer(capacity)) {
    emergency::setPendingData(file_.get(), buffer_.get());
  }
  ~FileWriter() { emergency::clearPendingData(); }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  /// Writes what is pending when the last write is a second ago or more: data that trickle in
  /// reach the file soon, so a cut or a kill keeps them.
  [[nodiscard]] bool flushIfDue() {
    if (used_ == 0 || Clock::now() - lastFlush_ < std::chrono::seconds(1)) return true;
    return flush();
  }
  bool pending() const { return used_ != 0; }
  /// The sink wants no more data.
  bool sinkFull() const { return sinkFull_; }
  /// Room for at least `length` bytes; nullptr when the flush that made room failed.
  char* room(std::size_t length) {
    if (capacity_ - used_ < length && !flush()) return nullptr;
    return buffer_.get() + used_;
  }
  void commit(std::size_t length) {
    used_ += length;
    emergency::setPendingLength(used_);
  }
  [[nodiscard]] bool flush() {
    // Nothing pending while the write runs: an interrupt then loses the rest of this piece,
    // which a restart fetches again, but never writes any byte twice.
    emergency::setPendingLength(0);
    bool written = true;
    if (sink_ != nullptr) {
      if (used_ != 0 && !(*sink_)(std::string_view(buffer_.get(), used_))) sinkFull_ = true;
    } else if (used_ != 0) {
      written = file_.writeAll(buffer_.get(), used_);
    }
    used_ = 0;
    lastFlush_ = Clock::now();
    return written;
  }

 private:
  using Clock = std::chrono::steady_clock;
  platform::File& file_;
  const FtpClient::DataSink* sink_;
  bool sinkFull_ = false;
  std::size_t capacity_;
  Clock::time_point lastFlush_ = Clock::now();
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

/// Counts binary data sent in whole blocks, so that the status display redraws at the same
/// counts (each block from the start, then the end) whatever the size of each send.
class BlockCounter {
 public:
  BlockCounter(StatusDisplay& status, std::uint64_t& count) : status_(status), count_(count) {}
  void add(std::size_t size) {
    uncounted_ += size;
    for (; uncounted_ >= kBlockSize; uncounted_ -= kBlockSize) {
      count_ += kBlockSize;
      status_.update(count_);
    }
  }
  /// The last block, shorter than the others.
  void finish() {
    if (uncounted_ == 0) return;
    count_ += uncounted_;
    uncounted_ = 0;
    status_.update(count_);
  }

 private:
  StatusDisplay& status_;
  std::uint64_t& count_;
  std::size_t uncounted_ = 0;
};

/// Counts data moved to the file in one piece as if received a block at a time: the status
/// display redraws as often as when every receive took a block at most.
void countReceived(std::size_t size, StatusDisplay& status, std::uint64_t& count) {
  for (; size > kBlockSize; size -= kBlockSize) {
    count += kBlockSize;
    status.update(count);
  }
  count += size;
  status.update(count);
}

/// A download's part in the bandwidth limit. What pays is what the server sends: before each
/// receive, what it has sent so far (received, and waiting in the system's buffer) and the
/// piece the receive lets it send next are paid for, so the server's side of the link keeps
/// to the limit, the buffer it filled at the start included. A window may open wider than
/// the reads that open it; when the stream's size is known, the rest of it is paid for as
/// soon as it fits in what the buffer has held, so the server's last bytes too go no faster
/// than the limit. Without a limit it does nothing at all.
class ReceivePacing {
 public:
  ReceivePacing(BandwidthLimit* limit, const platform::Connection& connection,
                std::optional<std::uint64_t> streamSize)
      : limit_(limit), connection_(connection), streamSize_(streamSize) {
    if (limit_ != nullptr) limit_->beginTransfer();
  }
  bool limited() const { return limit_ != nullptr; }
  /// The most the next receive may take: `most`, or a piece under the limit.
  std::size_t book(std::size_t most) {
    if (limit_ == nullptr) return most;
    piece_ = std::min(most, limit_->pieceSize());
    const std::size_t pending = connection_.pendingBytes();
    held_ = std::max(held_, pending);
    sent_ = received_ + pending;
    if (streamSize_ && *streamSize_ > sent_ && *streamSize_ - received_ <= held_) {
      sent_ = *streamSize_;
    }
    paidBefore_ = paid_;
    if (sent_ + piece_ > paid_) {
      limit_->take(static_cast<std::size_t>(sent_ + piece_ - paid_));
      paid_ = sent_ + piece_;
    }
    return piece_;
  }
  /// After the receive: the part of the piece the server was not let send is given back, and
  /// at the end of the data all that was paid beyond them.
  void settle(long received) {
    if (limit_ == nullptr) return;
    const std::uint64_t moved = received > 0 ? static_cast<std::uint64_t>(received) : 0;
    received_ += moved;
    const std::uint64_t owed = received == 0 ? received_ : std::max(paidBefore_, sent_ + moved);
    if (paid_ > owed) {
      limit_->giveBack(static_cast<std::size_t>(paid_ - owed));
      paid_ = owed;
    }
  }

 private:
  BandwidthLimit* limit_;
  const platform::Connection& connection_;
  std::optional<std::uint64_t> streamSize_;
  std::size_t held_ = 0;  ///< the most the system's buffer has held
  std::size_t piece_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t sent_ = 0;  ///< what the server may have sent when the piece was booked
  std::uint64_t paid_ = 0;
  std::uint64_t paidBefore_ = 0;
};

/// Sends everything; under a limit in pieces, each booked before it goes.
bool sendPaced(platform::Connection& connection, BandwidthLimit* limit, const char* data,
               std::size_t size) {
  if (limit == nullptr) return connection.sendAll(data, size);
  for (std::size_t at = 0; at < size;) {
    const std::size_t piece = std::min(limit->pieceSize(), size - at);
    limit->take(piece);
    if (!connection.sendAll(data + at, piece)) return false;
    at += piece;
  }
  return true;
}

/// After a stall: what arrived before it is written, so a restart resumes behind it. The
/// transfer has failed already; a write failure here changes nothing.
void keepReceived(FileWriter& writer) { static_cast<void>(writer.flush()); }

/// Feeds one stream of bytes to the digests of several algorithms.
class DigestSet : public platform::Digest {
 public:
  void add(std::unique_ptr<platform::Digest> digest) { digests_.push_back(std::move(digest)); }
  void update(const char* data, std::size_t length) override {
    for (const auto& digest : digests_) digest->update(data, length);
  }
  std::optional<std::string> finishHex() override { return std::nullopt; }
  /// Each digest's hex into the request, in its order; false when one failed.
  bool finish(TransferDigest& request) {
    request.hex.clear();
    for (const auto& digest : digests_) {
      auto hex = digest->finishHex();
      if (!hex) return false;
      request.hex.push_back(std::move(*hex));
    }
    return true;
  }

 private:
  std::vector<std::unique_ptr<platform::Digest>> digests_;
};

/// Digests of the request's algorithms, fed the local file's first `prefix` bytes (what a
/// resumed transfer does not move again); nullptr with the request's error set when either
/// fails.
std::unique_ptr<DigestSet> startDigest(TransferDigest& request, const std::string& local,
                                       std::uint64_t prefix) {
  auto digests = std::make_unique<DigestSet>();
  for (const HashAlgorithm algorithm : request.algorithms) {
    auto digest = platform::makeDigest(algorithm, request.error);
    if (digest == nullptr) return nullptr;
    digests->add(std::move(digest));
  }
  if (prefix == 0) return digests;
  platform::File file = platform::File::openRead(local);
  std::array<char, kBlockSize * 6> buffer;
  while (file && prefix > 0) {
    const long length = file.read(buffer.data(), std::min<std::uint64_t>(buffer.size(), prefix));
    if (length <= 0) break;
    digests->update(buffer.data(), static_cast<std::size_t>(length));
    prefix -= static_cast<std::uint64_t>(length);
  }
  if (prefix == 0) return digests;
  request.error = std::string(ftp_text::kDigestPrefixUnread) + local + "\"";
  return nullptr;
}

/// The digests' values into the request, or why there are none.
void finishDigest(TransferDigest* request, DigestSet* digests) {
  if (request == nullptr || digests == nullptr) return;
  if (!digests->finish(*request)) request->error = ftp_text::kDigestFailed;
}

}  // namespace

// ---- The parts every transfer shares ----------------------------------------------------------

void FtpClient::failLocal(FailureCause cause, std::optional<std::string_view> name) {
  fail(Failure{cause, platform::lastError()}, name);
}

bool FtpClient::startTransfer(const TransferJob& job, std::optional<std::uint16_t>& endCode) {
  if (job.userCommand) {
    console::progress(std::string(text::kExecutingRemoteCommand) + std::string(*job.userCommand) +
                      std::string(text::kExecutingRemoteCommandEnd));
  }
  const bool valid = sendLine(job.commandLine).valid;
  if (!valid || !isTransferStartCode(reply.codes[0])) {
    if (job.userCommand) console::line(text::kFailed);
    if (valid) {
      recordRefusal();
    } else {
      recordInvalidReply();
    }
    logFailure(job.remoteLine);
    return false;
  }
  if (job.userCommand) console::line(text::kDone);
  // Some servers send 150 and 226 in one segment: the closing code is then already here.
  endCode.reset();
  if (reply.codeCount == 2) endCode = reply.codes[1];
  if ((passiveConnected_ || acceptDataConnection(job)) && secureDataConnection(job)) return true;
  abandonTransfer(endCode);
  return false;
}

bool FtpClient::acceptDataConnection(const TransferJob& job) {
  console::progress(text::kWaitingForDataConnection);
  const auto controlPeer = controlSocket_.peer();
  const double deadline = platform::nowSeconds() + settings_.connectTimeout;
  std::uint32_t wait = settings_.connectTimeout;
  for (;;) {
    if (listenSocket_.waitReadable(wait) != platform::WaitResult::Ready) break;
    platform::Endpoint peer;
    platform::Connection accepted = listenSocket_.accept(&peer);
    if (!accepted) {
      console::line(text::kFailed);
      recordInvalidReply();
      logFailure(job.remoteLine);
      return false;
    }
    // Only the server may deliver the data; another host's connection is dropped unread.
    if (!controlPeer || peer.sameHost(*controlPeer)) {
      dataSocket_ = std::move(accepted);
      console::line(text::kDone);
      listenSocket_.abandon();
      return true;
    }
    wait = platform::secondsUntil(deadline);
    if (wait == 0) break;
  }
  console::line(text::kFailed);
  fail(FailureCause::HostConnectFailure, text::kTimedOutDataConnection, job.remoteLine);
  return false;
}

bool FtpClient::endTransfer(const TransferJob& job, std::optional<std::uint16_t> endCode) {
  if (!endCode) {
    if (!sendCommand("").valid) {
      recordInvalidReply();
      logFailure(job.remoteLine);
      return false;
    }
    endCode = reply.codes[0];
  } else {
    // The closing reply came with the preliminary one ("150 ...\r\n426 ...\r\n"). It is the
    // last reply read, as if read alone, so that a failure reports 426 and not 150.
    reply.codes[0] = *endCode;
    reply.codes[1] = 0;
    reply.codeCount = 1;
  }
  if (!isTransferEndCode(*endCode)) {
    fail(FailureCause::ServerReplyFailure, job.remoteLine);
    return false;
  }
  return true;
}

void FtpClient::abandonTransfer(std::optional<std::uint16_t> endCode) {
  dataSocket_.abandon();
  if (endCode || !controlSocket_) return;
  const FtpReply failed = reply;
  sendCommand("");
  // After a TLS failure the server's own closing reply (522 for a refused session) says more;
  // for a stream that broke off it tells whether another try may help.
  if (failure_.cause != FailureCause::TlsFailure) {
    reply = failed;
  } else {
    failure_.detail = reply.codes[0];
    if (failure_.dataStream) failure_.reply = reply.codes[0];
  }
}

// ---- Receiving ---------------------------------------------------------------------------------

std::optional<FtpClient::TransferOutcome> FtpClient::receiveTransfer(
    const TransferJob& job, std::optional<platform::OpenMode> mode, bool convert) {
  std::optional<std::uint16_t> endCode;
  if (!startTransfer(job, endCode)) return std::nullopt;
  StatusDisplay status(switches_.statusDisplay, report_text::kBytesReceivedLabel,
                       settings_.statusInterval);
  platform::File file;
  if (mode) file = platform::File::openWrite(job.localName, *mode);
  if (mode && !file) {
    failLocal(FailureCause::LocalOpenFailure, job.localLine);
    abandonTransfer(endCode);
    return std::nullopt;
  }
  const double start = platform::nowSeconds();
  ReceiveProgress progress{job.startCount};
  const Received received = receiveBlocks(job, file, convert, status, progress);
  const std::uint64_t count = progress.count;
  const bool overran = progress.overran;
  dataBytes_ += count - job.startCount;
  switch (received) {
    case Received::Complete:
      break;
    case Received::Failed:
      abandonTransfer(endCode);
      return cutShort(job, count);
    case Received::Differs:
      // Not a failure: the caller transfers the whole file instead. The status line ends here
      // so that its explanation stands on a line of its own.
      if (switches_.statusDisplay) console::line();
      abandonTransfer(endCode);
      return TransferOutcome{count, 0, true};
  }
  status.finish(count);
  // A server may send its closing reply only once this end of the data connection has closed
  // (vsftpd lingers on its own close until then): it goes first, before the file's.
  if (!overran) dataSocket_.close();
  if (overran) {
    // The caller finds the size wrong and says so; the server's closing reply is read off.
    const bool closed = file.close();
    const double seconds = platform::nowSeconds() - start;
    abandonTransfer(endCode);
    if (!closed) {
      failLocal(FailureCause::LocalWriteFailure, job.localLine);
      return std::nullopt;
    }
    return TransferOutcome{count, seconds, false, job.sink != nullptr};
  }
  const bool closed = file.close();
  const double seconds = platform::nowSeconds() - start;
  if (!closed) {
    failLocal(FailureCause::LocalWriteFailure, job.localLine);
    abandonTransfer(endCode);
    return std::nullopt;
  }
  sendQueriesAfterData(!endCode);
  if (!endTransfer(job, endCode)) return cutShort(job, count);
  return TransferOutcome{count, seconds, false, job.sink != nullptr && progress.broken};
}

std::optional<FtpClient::TransferOutcome> FtpClient::cutShort(const TransferJob& job,
                                                              std::uint64_t count) {
  // What a sink took is the caller's to judge, cut as it is; a file is a failure.
  if (job.sink == nullptr) return std::nullopt;
  return TransferOutcome{count, 0, false, true};
}

FtpClient::Received FtpClient::receiveBlocks(const TransferJob& job, platform::File& file,
                                             bool convert, StatusDisplay& status,
                                             ReceiveProgress& progress) {
  const bool secure = dataSocket_.channel() != nullptr;
  std::uint64_t& count = progress.count;
  const bool toSink = job.sink != nullptr;
  FileWriter writer(file, job.sink, secure || toSink ? kSecureFileBufferSize : kFileBufferSize);
  CrlfToLf converter;
  std::array<char, kBlockSize> received;
  const std::size_t pieceSize = secure && !convert ? kTlsRecordSize : kBlockSize;
  // Binary data past the resume check go from the socket to the file inside the system where
  // it can: one copy instead of two, and no buffer here.
  platform::SocketToFile direct;
  if (!convert && !secure && job.digest == nullptr && !toSink) {
    direct = platform::SocketToFile::open(file.get());
  }
  // Not blocking, a receive that finds data needs no wait first: the wait (with the data
  // time-out) is paid only when the data are not there yet.
  const bool polling = dataSocket_.setBlocking(false);
  // What the data connection carries, when the size was asked: from the REST position on.
  std::optional<std::uint64_t> streamSize;
  const std::uint64_t from = job.overlap != nullptr ? job.overlap->start() : job.startCount;
  if (job.countLimit && *job.countLimit >= from) streamSize = *job.countLimit - from;
  ReceivePacing pacing(settings_.bandwidthLimit.get(), dataSocket_, streamSize);
  for (;;) {
    // One spare byte: a CR held back from the previous block may come out with this one.
    char* room = writer.room(pieceSize + 1);
    if (room == nullptr) break;
    if (!polling && !awaitData(job, settings_.dataTimeout)) {
      keepReceived(writer);
      return Received::Failed;
    }
    const bool moving = direct && (job.overlap == nullptr || job.overlap->complete());
    // What was gathered goes first, so that the file keeps the order of the stream.
    if (moving && writer.pending() && !writer.flush()) break;
    // Binary data goes straight into the file buffer; ASCII data is converted into it.
    char* data = convert ? received.data() : room;
    long length = platform::Connection::kNoData;
    // Under a limit a piece is booked only once there is something to take.
    if (!pacing.limited() || !polling ||
        dataSocket_.waitReadable(0) == platform::WaitResult::Ready) {
      const std::size_t most = pacing.book(moving ? kFileBufferSize : pieceSize);
      length = moving ? dataSocket_.receiveInto(direct, most) : dataSocket_.receive(data, most);
      pacing.settle(length);
    }
    if (length == platform::SocketToFile::kWriteFailed) break;
    if (length == platform::Connection::kNoData && polling) {
      // Nothing there yet: what is gathered goes to the file after a second of waiting at
      // the latest, within the same time-out.
      const std::uint32_t first =
          writer.pending() ? std::min<std::uint32_t>(settings_.dataTimeout, 1) : 0;
      if (first != 0 && dataSocket_.waitReadable(first) == platform::WaitResult::Ready) {
        continue;
      }
      if (first != 0 && !writer.flush()) break;
      if (!awaitData(job, settings_.dataTimeout - first)) {
        keepReceived(writer);
        return Received::Failed;
      }
      continue;
    }
    // On TLS the end must be the server's close_notify: a cut stream may be a truncated one.
    if (length < 0 && secure) {
      keepReceived(writer);
      failTlsStream(job);
      return Received::Failed;
    }
    // A receive error ends the data like an orderly close; the closing reply decides.
    if (length <= 0) {
      progress.broken = length < 0;
      // A stream that ends inside the overlap is shorter than the partial file.
      if (job.overlap != nullptr && !job.overlap->complete()) return Received::Differs;
      char* tail = writer.room(1);
      if (tail == nullptr) break;
      writer.commit(converter.finish(tail));
      if (!writer.flush()) break;
      return Received::Complete;
    }
    std::size_t size = static_cast<std::size_t>(length);
    if (!moving) {
      if (job.overlap != nullptr) {
        const auto taken = job.overlap->take({data, size});
        if (!taken) return Received::Differs;
        data += *taken;
        size -= *taken;
        if (size == 0) continue;
        if (!convert) std::memmove(room, data, size);
      }
      writer.commit(convert ? converter.convert({data, size}, room) : size);
      if (job.digest != nullptr && !convert) job.digest->update(room, size);
    }
    countReceived(size, status, count);
    // A sink takes each piece at once, so that it can refuse the rest.
    if (toSink && !writer.flush()) break;
    if ((job.countLimit && count > *job.countLimit) || writer.sinkFull()) {
      progress.overran = true;
      if (!writer.flush()) break;
      return Received::Complete;
    }
    if (!writer.flushIfDue()) break;
  }
  failLocal(FailureCause::LocalWriteFailure, job.localLine);
  return Received::Failed;
}

void FtpClient::failTlsStream(const TransferJob& job) {
  const std::string reason = std::string(text::kTlsFailure) + dataSocket_.channel()->lastError() +
                             std::string(text::kSentenceEnd);
  console::line(reason);
  Failure failure = failureOf(FailureCause::TlsFailure);
  failure.dataStream = true;
  failure.reply = reply.codes[0];
  fail(failure, reason, job.remoteLine);
}

bool FtpClient::awaitData(const TransferJob& job, std::uint32_t seconds) {
  if (dataSocket_.waitReadable(seconds) == platform::WaitResult::Ready) {
    return true;
  }
  fail(FailureCause::HostTimeout, text::kTimedOutData, job.remoteLine);
  return false;
}

bool FtpClient::retrieveFile(std::string_view remote, const std::string& local,
                             std::uint64_t offset, bool append,
                             std::optional<std::uint64_t> expectedSize, TransferDigest* digest) {
  resumeCheck_ = ResumeCheck::Matches;
  std::optional<ResumeOverlap> overlap;
  if (offset != 0) {
    overlap = ResumeOverlap::fromLocalFile(local, offset, false);
    if (!overlap) {
      resumeCheck_ = ResumeCheck::Unchecked;
      return false;
    }
    // The data come from a little before the offset, so that the overlap can be compared.
    if (!setRestart(overlap->start())) {
      offset = 0;
      overlap.reset();
    }
  }
  TransferJob job{commandLine("RETR ", remote, kNameArgumentMax),
                  std::nullopt,
                  remote,
                  local,
                  local,
                  offset,
                  overlap ? &*overlap : nullptr};
  if (expectedSize && binaryType_) job.countLimit = expectedSize;
  std::unique_ptr<DigestSet> running;
  if (digest != nullptr && binaryType_) running = startDigest(*digest, local, offset);
  job.digest = running.get();
  const auto mode =
      offset != 0 || append ? platform::OpenMode::Append : platform::OpenMode::Truncate;
  const auto outcome = receiveTransfer(job, mode, !binaryType_);
  if (!outcome) return false;
  if (outcome->differs) {
    resumeCheck_ = ResumeCheck::Differs;
    return false;
  }
  if (expectedSize && binaryType_) {
    const std::uint64_t localSize = platform::localFileSize(local);
    if (localSize != *expectedSize) {
      reportIncompleteTransfer(remote, *expectedSize, localSize);
      return false;
    }
  }
  finishDigest(digest, running.get());
  console::line(completionLine(outcome->count - offset, outcome->seconds));
  return true;
}

void FtpClient::reportIncompleteTransfer(std::string_view remote, std::uint64_t expected,
                                         std::uint64_t received) {
  console::line(std::string(text::kTransferIncomplete) + formatCount(received) +
                std::string(text::kTransferIncompleteOf) + formatCount(expected) +
                std::string(text::kTransferIncompleteEnd));
  failIncomplete(remote, expected, received);
}

void FtpClient::failIncomplete(std::string_view remote, std::uint64_t expected,
                               std::uint64_t received) {
  failure_ = failureOf(FailureCause::IncompleteTransfer);
  if (log_ != nullptr) {
    log_->failureEntryText(incompleteTransferText(expected, received), std::nullopt, remote);
  }
}

bool FtpClient::retrieveByCommand(const std::string& local, std::string_view command, bool append) {
  const TransferJob job{
      commandLine({}, command, kTransferCommandMax), command, std::nullopt, std::nullopt, local, 0};
  const auto mode = append ? platform::OpenMode::Append : platform::OpenMode::Truncate;
  const auto outcome = receiveTransfer(job, mode, !binaryType_);
  if (!outcome) return false;
  console::line(completionLine(outcome->count, outcome->seconds));
  return true;
}

bool FtpClient::retrieveListing(std::optional<std::string_view> mask, const std::string& local,
                                bool namesOnly) {
  const std::string verb = namesOnly ? "NLST" : "LIST";
  const std::optional<std::string> line =
      mask ? commandLine(verb + " ", *mask, kListingMaskMax) : verb + "\r\n";
  const TransferJob job{line, std::nullopt, std::nullopt, std::nullopt, local, 0};
  // Listings are text whatever type is set.
  const auto outcome = receiveTransfer(job, platform::OpenMode::Truncate, true);
  if (!outcome) return false;
  console::line(completionLine(outcome->count, outcome->seconds));
  return true;
}

// ---- Sending -----------------------------------------------------------------------------------

std::optional<FtpClient::TransferOutcome> FtpClient::sendTransfer(const TransferJob& job,
                                                                  platform::File& file,
                                                                  std::string_view label) {
  std::optional<std::uint16_t> endCode;
  if (!startTransfer(job, endCode)) return std::nullopt;
  StatusDisplay status(switches_.statusDisplay, label, settings_.statusInterval);
  const double start = platform::nowSeconds();
  std::uint64_t count = job.startCount;
  const bool sent = sendBlocks(job, file, status, count);
  dataBytes_ += count - job.startCount;
  if (!sent) {
    abandonTransfer(endCode);
    return std::nullopt;
  }
  status.finish(count);
  file.close();
  // The close tells the server that the data are complete.
  dataSocket_.close();
  if (!endTransfer(job, endCode)) return std::nullopt;
  // The sends only filled socket buffers: the data are through when the server says so.
  return TransferOutcome{count, platform::nowSeconds() - start};
}

bool FtpClient::failSend(const TransferJob& job) {
  recordInvalidReply();
  dataSocket_.abandon();
  logFailure(job.remoteLine);
  return false;
}

bool FtpClient::sendBlocks(const TransferJob& job, platform::File& file, StatusDisplay& status,
                           std::uint64_t& count) {
  const std::unique_ptr<char[]> input = newFileBuffer(kBinarySendSize);
  const std::size_t readSize = binaryType_ ? kBinarySendSize : kUploadReadSize;
  if (binaryType_) dataSocket_.setNoDelay();
  BandwidthLimit* const limit = settings_.bandwidthLimit.get();
  if (limit != nullptr) limit->beginTransfer();
  BlockCounter blocks(status, count);
  std::array<char, 2 * kBlockSize> converted;
  LfToCrlf converter;
  for (;;) {
    const long length = file.read(input.get(), readSize);
    if (length < 0) {
      failLocal(FailureCause::LocalReadFailure, job.localLine);
      return false;
    }
    if (length == 0) {
      blocks.finish();
      return true;
    }
    const auto size = static_cast<std::size_t>(length);
    if (binaryType_) {
      // Binary data go out in one send per buffer: the same bytes and the same redraws as
      // block by block, with a thirtieth of the system calls.
      if (job.digest != nullptr) job.digest->update(input.get(), size);
      if (!sendPaced(dataSocket_, limit, input.get(), size)) return failSend(job);
      blocks.add(size);
      continue;
    }
    for (std::size_t at = 0; at < size; at += kBlockSize) {
      std::string_view block(input.get() + at, std::min(kBlockSize, size - at));
      block = {converted.data(), converter.convert(block, converted.data())};
      if (!sendPaced(dataSocket_, limit, block.data(), block.size())) return failSend(job);
      count += block.size();
      status.update(count);
    }
  }
}

bool FtpClient::storeFile(const std::string& local, std::string_view remote, std::uint64_t offset,
                          bool append, std::optional<std::uint64_t> sizeBefore,
                          TransferDigest* digest) {
  platform::File file = platform::File::openRead(local);
  if (!file) {
    failLocal(FailureCause::LocalOpenFailure, local);
    return false;
  }
  if (offset != 0 && !setRestart(offset)) offset = 0;
  if (offset != 0 && !file.seek(offset)) {
    failLocal(FailureCause::LocalSeekFailure, local);
    return false;
  }
  TransferJob job{commandLine(append ? "APPE " : "STOR ", remote, kNameArgumentMax),
                  std::nullopt,
                  remote,
                  local,
                  local,
                  offset};
  std::unique_ptr<DigestSet> running;
  if (digest != nullptr && binaryType_) running = startDigest(*digest, local, offset);
  job.digest = running.get();
  const auto outcome = sendTransfer(job, file, report_text::kBytesSentLabel);
  if (!outcome) return false;
  const std::uint64_t sent = outcome->count - offset;
  // A server may take a data connection that ended early for the whole file and answer 226.
  if (binaryType_ && (!append || sizeBefore) &&
      !storedSizeMatches(remote, append ? *sizeBefore + sent : outcome->count)) {
    return false;
  }
  finishDigest(digest, running.get());
  console::line(completionLine(sent, outcome->seconds));
  return true;
}

bool FtpClient::storeByCommand(const std::string& local, std::string_view command) {
  platform::File file = platform::File::openRead(local);
  if (!file) {
    failLocal(FailureCause::LocalOpenFailure, std::nullopt);
    return false;
  }
  const TransferJob job{
      commandLine({}, command, kTransferCommandMax), command, std::nullopt, std::nullopt, local, 0};
  const auto outcome = sendTransfer(job, file, report_text::kUserBytesSentLabel);
  if (!outcome) return false;
  console::line(completionLine(outcome->count, outcome->seconds));
  return true;
}

}  // namespace pellux
