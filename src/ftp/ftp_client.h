#pragma once
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "core/success_codes.h"
#include "core/text.h"
#include "ftp/client_settings.h"
#include "ftp/features.h"
#include "ftp/ftp_reply.h"
#include "ftp/hash_reply.h"
#include "ftp/reply_wait.h"
#include "ftp/resume_overlap.h"
#include "platform/connection.h"
#include "platform/digest.h"
#include "platform/platform.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "report/failure.h"
#include "report/failure_cause.h"
#include "report/format.h"
#include "report/session_log.h"

namespace pellux {

struct Listing;
enum class ListingFormat : std::uint8_t;

inline constexpr std::size_t kClientTextMax = 511;
/// Longest argument each command line takes, so the line fits its buffer.
inline constexpr std::size_t kCredentialArgumentMax = 504;  ///< USER, PASS, ACCT
inline constexpr std::size_t kPathArgumentMax = 1017;       ///< CWD, MKD, RMD
inline constexpr std::size_t kNameArgumentMax = 1016;       ///< DELE, RNFR, RNTO, MDTM, SIZE, STAT
inline constexpr std::size_t kTimedNameArgumentMax = 1001;  ///< MFMT: the name after the time
inline constexpr std::size_t kUserCommandMax = 1021;        ///< runCommand
inline constexpr std::size_t kTransferCommandMax = kOperandMax;  ///< dgcmd, dpcmd: never cut
inline constexpr std::size_t kListingMaskMax = 504;              ///< "LIST " + mask in 512 bytes
inline constexpr std::size_t kDirectoryMax = 1023;               ///< a directory taken from PWD
inline constexpr std::size_t kStatLineMax = 511;                 ///< the STAT listing line

/// verb + argument + CR LF; std::nullopt when the argument holds CR, LF or NUL or is longer
/// than argumentMax. A line sent cut could name another file, and a line break inside would
/// make the server run a second command of the argument's choosing.
std::optional<std::string> commandLine(std::string_view verb, std::string_view argument,
                                       std::size_t argumentMax);

/// A UTC time as MFMT takes it, "YYYYMMDDHHMMSS"; std::nullopt outside the years 0 to 9999.
std::optional<std::string> mfmtTime(std::time_t utc);

/// The console explanation of a failed connection: "Connection refused." and its siblings.
std::string_view connectFailureText(FailureCause cause);
/// What a resume found when it compared the bytes just before its offset with the source.
enum class ResumeCheck {
  Matches,    ///< the partial file is a prefix of the source: resumed
  Differs,    ///< it is not: nothing was transferred
  Unchecked,  ///< the comparison could not be made (refused, failed, unreadable): not resumed
};

/// The digests of the bytes a transfer moved (for a resumed one, the local part before the
/// offset too), asked for by the caller and made when the transfer succeeded: of one
/// algorithm, or of each while the server's hashes are still to be found out.
struct TransferDigest {
  std::vector<HashAlgorithm> algorithms;
  std::vector<std::string> hex;  ///< lower-case hex, in the algorithms' order, once made
  std::string error;             ///< why none was made
  /// The digest of one of the algorithms, once made.
  std::optional<std::string> hexOf(HashAlgorithm algorithm) const {
    for (std::size_t i = 0; i < algorithms.size() && i < hex.size(); ++i) {
      if (algorithms[i] == algorithm) return hex[i];
    }
    return std::nullopt;
  }
};

/// What the server answered when asked for a file's hash.
struct HashAnswer {
  ServerHash hash;
  std::uint16_t code = 0;  ///< the reply code; 0 when no reply could be read
  bool timedOut = false;   ///< no reply within the data time-out
};

/// The one FTP session: settings, sockets, failure state and the last reply. Every operation
/// blocks; every wait is a readiness wait on one socket with a whole-second time-out.
/// Operations return true for success and otherwise record their failure, whole, as failure();
/// those that say so write a failure entry while a log is linked.
class FtpClient {
 public:
  FtpClient() = default;
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // ---- Settings, switches and what the server taught us ------------------------------------
  /// The session set-up's settings; a further session takes them with copySettingsFrom.
  void configure(ClientSettings settings) { settings_ = std::move(settings); }
  const ClientSettings& settings() const { return settings_; }
  const ClientSwitches& switches() const { return switches_; }
  void setSwitches(const ClientSwitches& switches) { switches_ = switches; }
  /// One switch, for the commands that turn them.
  void setSwitch(bool ClientSwitches::*field, bool on) { switches_.*field = on; }
  const ServerFacts& facts() const { return facts_; }
  /// What the server offers by its FEAT reply, asked the first time a caller needs it and kept
  /// for the session, reconnections included. Quiet: nothing on the console or in the log, and
  /// the failure state and last reply stay as they were. Nothing offered when the server
  /// refuses FEAT; std::nullopt while no reply came (asked again next time).
  const std::optional<Features>& features();
  /// The settings, switches and server facts of another session, whole, for a further session
  /// to the same server. Sockets, replies and the failure state are not copied.
  void copySettingsFrom(const FtpClient& other);

  // ---- State the operations keep ------------------------------------------------------------
  /// From PWD at login and after each CWD; empty when unknown.
  const std::string& workingDirectory() const { return workingDirectory_; }
  /// The type last asked for (binary: TYPE I), kept even when refused; ASCII on a new
  /// connection.
  bool binaryType() const { return binaryType_; }
  /// The account went to the server on this connection.
  bool accountSent() const { return accountSent_; }
  /// The data connection prepared last is a passive one (connected), not a listener.
  bool passiveConnected() const { return passiveConnected_; }
  /// Where the data connection prepared last goes, or where its listener listens.
  const platform::Endpoint& dataAddress() const { return dataAddress_; }
  /// Of the control connection, when known.
  const std::optional<platform::Endpoint>& localAddress() const { return localAddress_; }
  /// What the last resumed retrieveFile found; Matches unless its check refused the resume.
  ResumeCheck resumeCheck() const { return resumeCheck_; }
  /// Data bytes received or sent over data connections since the client was made, partial
  /// transfers included (what a report counts per command).
  std::uint64_t dataBytes() const { return dataBytes_; }
  /// Data bytes further sessions of the run moved for this session's command.
  void addDataBytes(std::uint64_t bytes) { dataBytes_ += bytes; }
  /// Where failure entries go: the session log while logging is on, null while it is off.
  void linkLog(SessionLog* log) { log_ = log; }
  SessionLog* linkedLog() const { return log_; }

  /// The control connection, the data connection and the listener of an active one: each
  /// open, or closed once done with (dropConnection closes all three).
  const platform::Connection& controlSocket() const { return controlSocket_; }
  const platform::Connection& dataSocket() const { return dataSocket_; }
  const platform::Connection& listenSocket() const { return listenSocket_; }
  /// What the last operation that failed came to, made whole when it failed; successful
  /// operations leave it as it was.
  const Failure& failure() const { return failure_; }
  /// Forgets the recorded failure, so that what is recorded next belongs to what runs next.
  void clearFailure() { failure_ = {}; }
  /// Records a failure as if an operation of this session had failed with it (test set-ups).
  void adoptFailure(const Failure& failure) { failure_ = failure; }
  FtpReply reply;

  // ---- Control connection and replies ----------------------------------------------------
  /// Closes the data, listening and control connections and forgets what held only for them:
  /// the transfer type, the account given, the commands sent ahead and the bytes read past a
  /// reply. Settings, switches, server facts and the failure recorded stay. login() then
  /// starts a new connection.
  void dropConnection();
  /// The client dropped the connection itself, because a reply did not come in time and might
  /// still come: whatever the next command read could be that reply. Until a login, the
  /// session's next command needs a new connection.
  bool reconnectOwed() const { return reconnectOwed_; }
  /// Connects to each address of `host` in turn until one answers; between attempts it shows
  /// the failed one's outcome and announces the next.
  bool connectControl();
  /// Sends a complete line (ending in CR LF), or nothing for the empty text, pauses for the
  /// command delay and reads the reply.
  const FtpReply& sendCommand(std::string_view line);
  /// sendCommand of a line from commandLine; a refused line (std::nullopt) is not sent and
  /// gives an invalid reply whose cause is BadCommandSyntax.
  const FtpReply& sendLine(const std::optional<std::string>& line);

  // ---- Commands sent ahead (the pipeline switch) ------------------------------------------
  /// A query an operation is about to make: SIZE or MDTM of a file, or PASV (EPSV).
  struct Query {
    enum class Kind { Size, ModificationTime, PassiveData };
    Kind kind;
    std::string_view name = {};
  };
  /// With the pipeline switch on, sends the queries' lines in one write. The operations that
  /// make them later send nothing and read their replies in turn, so every console and log
  /// line stays as without it. A server that answers out of turn, drops one or closes puts
  /// the session back to one command at a time for good; the queries not answered are then
  /// sent again by their operations.
  void sendAhead(const std::vector<Query>& queries);
  /// Queries of the next list entry: with the switch on, they go out as soon as the coming
  /// download's data have ended, before its closing reply is read (a server has finished the
  /// transfer by then; an upload's end it may still be reading); the next entry's sendAhead
  /// then finds them on their way.
  void sendAheadAfterData(const std::vector<Query>& queries);
  /// Queries of the next list entry that go out with the SIZE that checks an upload, once its
  /// closing reply has come (the server has the whole file then).
  void sendAheadAfterStore(const std::vector<Query>& queries);
  /// The end of an entry: its replies still owed are read and dropped, and a server found
  /// unable to take commands ahead is reported, once. What went out for the next entry stays.
  void settleAhead();

  // ---- Login and single-reply commands ---------------------------------------------------
  bool login();
  bool logout();
  bool setType(bool binary);
  bool runCommand(std::string_view command, const SuccessCodeList& codes);
  bool changeDirectory(std::string_view path);
  bool printDirectory(std::string& directory);
  bool setRestart(std::uint64_t offset);
  bool deleteFile(std::string_view name);
  bool renameFile(std::string_view from, std::string_view to);
  bool makeDirectory(std::string_view name);
  bool removeDirectory(std::string_view name);

  // ---- Date and size ---------------------------------------------------------------------
  /// MDTM as local standard time, or as UTC when utcstamp; std::nullopt on failure.
  std::optional<std::time_t> modificationTime(std::string_view name, bool utcstamp);
  /// MDTM read as UTC, quietly: nothing on the console or in the log, and the failure state
  /// put back; std::nullopt when the server gives no time.
  std::optional<std::time_t> utcModificationTime(std::string_view name);
  /// MFMT: gives the remote file the modification time (UTC). Prints nothing and writes no log
  /// entry; a failure stays recorded for the caller to tell.
  [[nodiscard]] bool setModificationTime(std::string_view name, std::time_t utc);
  /// SIZE with the STAT fallback; std::nullopt on failure. A success clears the failure.
  std::optional<std::uint64_t> fileSize(std::string_view name);

  // ---- Data connections and transfers ----------------------------------------------------
  /// Takes received data instead of a local file; false once it wants no more.
  using DataSink = std::function<bool(std::string_view)>;
  bool openPassive();
  bool openActive();
  /// RETR. When expectedSize is given (binary downloads whose remote size was asked), the
  /// local file must end up exactly that size, else "Transfer incomplete - ..." and cause
  /// IncompleteTransfer. A nonzero offset (binary type) resumes only behind a matching
  /// overlap: REST asks for the data a little before the offset, and those bytes must equal
  /// the local file's last ones. When they do not, or the local file cannot be read there,
  /// nothing is written, resumeCheck tells why, and false is returned: the caller then
  /// transfers the whole file over a new data connection. A refused REST transfers the whole
  /// file at once.
  /// With `digest`, the bytes are digested as they arrive (so they pass through this process).
  bool retrieveFile(std::string_view remote, const std::string& local, std::uint64_t offset,
                    bool append, std::optional<std::uint64_t> expectedSize = std::nullopt,
                    TransferDigest* digest = nullptr);
  bool retrieveByCommand(const std::string& local, std::string_view command, bool append);
  bool retrieveListing(std::optional<std::string_view> mask, const std::string& local,
                       bool namesOnly);
  /// STOR (APPE with append). After a binary upload's closing reply the remote file's size is
  /// asked, quietly, and must be the offset plus the bytes sent; for an append, `sizeBefore`
  /// plus the bytes sent, and an append whose size before is not given is not checked. Any
  /// other size fails the transfer: "Size check failed - ..." and cause IncompleteTransfer.
  /// A server that gives no size leaves the transfer as it stands.
  bool storeFile(const std::string& local, std::string_view remote, std::uint64_t offset,
                 bool append, std::optional<std::uint64_t> sizeBefore = std::nullopt,
                 TransferDigest* digest = nullptr);
  bool storeByCommand(const std::string& local, std::string_view command);
  /// MLSD or LIST, with the argument or none, read by the listing reader (listing.h) as the
  /// data arrive, over a data connection that openData prepares. Prints nothing and writes no
  /// log entry: the caller tells. std::nullopt when no listing began (refused, no data
  /// connection), with the failure recorded; a listing that began and did not end well comes
  /// with its cut (and the failure recorded when the data timed out or the closing reply said
  /// so).
  std::optional<Listing> listDirectory(ListingFormat format,
                                       std::optional<std::string_view> argument,
                                       const std::function<bool()>& openData);
  /// Before an upload resumes at `offset` (the remote size): whether the remote file's last
  /// bytes equal the local file's bytes at the same place, fetched with a short RETR (REST a
  /// little before the offset) over a data connection that openData prepares. Prints nothing,
  /// writes no log entry and leaves the failure state as it was: only the answer counts.
  ResumeCheck checkRemoteTail(std::string_view remote, const std::string& local,
                              std::uint64_t offset, const std::function<bool()>& openData);

  // ---- Features and hashes ---------------------------------------------------------------
  /// The hashes the server offers (features(), and what trying the X commands found); none
  /// when it told nothing.
  HashOffers offeredHashes();
  /// Whether the X commands were tried already, and what that found, for the rest of the run.
  bool hashesProbed() const { return facts_.probedHashes.has_value(); }
  void noteProbedHashes(const HashOffers& found) { facts_.probedHashes = found; }
  /// Asks, quietly, for the hash of `remote` (a file of `size` bytes) by the chosen route,
  /// with OPTS HASH first when HASH would use another algorithm. A reply that never comes
  /// fails with HostTimeout (its entry written) and drops the connection, since a late reply
  /// would be read as another command's.
  HashAnswer askHash(std::string_view remote, HashChoice choice, std::uint64_t size);

 private:
  platform::Connection controlSocket_;
  platform::Connection dataSocket_;
  platform::Connection listenSocket_;
  ClientSettings settings_;
  ClientSwitches switches_;
  ServerFacts facts_;
  std::string workingDirectory_;
  bool binaryType_ = false;
  bool accountSent_ = false;
  bool passiveConnected_ = false;
  platform::Endpoint dataAddress_;
  std::optional<platform::Endpoint> localAddress_;
  ResumeCheck resumeCheck_ = ResumeCheck::Matches;
  std::uint64_t dataBytes_ = 0;
  SessionLog* log_ = nullptr;

  /// Records the failure and writes the failure entry when logging.
  void fail(const Failure& failure, std::optional<std::string_view> message = std::nullopt,
            std::optional<std::string_view> extra = std::nullopt);
  /// The same for a cause whose detail is a socket error number (2, 7, 8) or, for the others,
  /// the code of the last reply.
  void fail(FailureCause cause, std::optional<std::string_view> message = std::nullopt,
            std::optional<std::string_view> extra = std::nullopt);
  /// The failure of a cause, without an entry: its detail as fail() takes it.
  Failure failureOf(FailureCause cause, std::int32_t socketError = 0) const;
  /// A reply with a code other than the one hoped for: cause 3 with that code (a 421 says the
  /// server is closing the connection).
  void recordRefusal();
  /// The invalid reply convention: cause 2 with the current system error number, or what the
  /// reply reader found instead (the server closed the connection, no reply in time, a line
  /// refused before sending).
  void recordInvalidReply();
  /// The failure entry of the recorded failure, while logging.
  void logFailure(std::optional<std::string_view> message = std::nullopt,
                  std::optional<std::string_view> extra = std::nullopt);
  /// Sends the line; true on the success code. Otherwise records cause 2 (invalid reply) or 3
  /// and writes no entry.
  bool exchange(const std::optional<std::string>& line, int success);
  /// A failed login step: "Failed", the message, and the failure entry.
  bool loginFailed(std::string_view message, FailureCause cause,
                   std::optional<std::string_view> entryLine);
  /// A login reply that did not come within the data time-out.
  bool loginTimedOut();
  bool readGreeting();
  /// "Connecting to host ... on port ...... ", the line each connection attempt begins with.
  void announceConnection();
  bool connectControlTo(platform::Endpoint address);
  bool sendCredentials();
  void offerAccount();
  /// The STAT fallback of fileSize; records the cause when it finds no size.
  std::optional<std::uint64_t> statSize(std::string_view name);

  /// Reads the next reply: what the last reply read alone left over, then the socket.
  const FtpReply& readReply(ReplyScope scope);
  /// How the reply reader waits: polling first while the server answers fast.
  ReplyWait replyWait_;

  // ---- Commands sent ahead ---------------------------------------------------------------
  struct SentAhead {
    std::string line;               ///< empty for the closing reply of a transfer
    std::optional<FtpReply> reply;  ///< once read; replies are read in the order sent
    bool forNextEntry = false;      ///< sent for the next list entry, behind a transfer's data
  };
  std::vector<std::string> linesOf(const std::vector<Query>& queries) const;
  bool sendsAhead(const std::vector<std::string>& lines) const;
  /// The lines in one write, and the command delay once.
  bool sendTogether(const std::vector<std::string>& lines);
  /// What sendAheadAfterData asked, once the data are through (the transfer calls it).
  void sendQueriesAfterData(bool closingReplyOwed);
  /// Every reply owed is read and dropped, the next entry's too.
  void dropSentAhead();
  /// When the line was sent ahead: reads the replies owed up to its own and makes it `reply`.
  /// Otherwise reads every reply still owed, which all come before the line's. False when
  /// the line is to be sent now.
  bool takeSentAhead(std::string_view line);
  /// Reads the owed replies of the first `count` commands; false when one did not come in
  /// turn (pipelining is then given up).
  bool readOwedReplies(std::size_t count);
  /// From now on one command at a time: the replies still on their way are read off, and the
  /// commands not answered (all of them, unless the answers so far are kept) are forgotten,
  /// so that their operations send them again.
  void givePipeliningUp(std::size_t repliesOnTheirWay, bool keepAnswered);
  void forgetSentAhead();
  std::deque<SentAhead> sentAhead_;
  std::vector<std::string> afterData_;   ///< sendAheadAfterData's lines, not yet sent
  std::vector<std::string> afterStore_;  ///< sendAheadAfterStore's lines, not yet sent
  std::string unread_;                   ///< bytes received after the last reply read alone
  bool pipeliningGivenUp_ = false;
  /// The algorithm OPTS HASH chose on this connection.
  std::optional<HashAlgorithm> hashSelected_;
  bool reconnectOwed_ = false;
  bool givenUpUntold_ = false;

  Failure failure_;
  /// Why the last reply is invalid, when it is not a socket error.
  enum class InvalidReply { SocketError, Closed, TimedOut, TooLong, LineRefused };
  InvalidReply invalidReply_ = InvalidReply::SocketError;
  /// All that says what failed last, so that an exchange which is no step of the batch can put
  /// it back (QuietScope).
  struct FailureState {
    Failure failure;
    InvalidReply invalidReply;
  };
  FailureState failureState() const;
  void restoreFailureState(const FailureState& state);
  class QuietScope;

  // ---- TLS ----------------------------------------------------------------------------------
  /// Loads the TLS module and applies the trust settings before anything goes out; on failure
  /// the reason as a block, and the session ends.
  bool prepareTls();
  /// After connecting: the greeting and AUTH TLS (explicit), then the handshake; reports.
  bool secureControl();
  /// PBSZ 0 and PROT P after login; a refusal ends the session.
  bool protectDataConnections();
  /// Runs the channel's handshake within the connection time-out and installs it; prints the
  /// reason and the fingerprint when it fails.
  bool secureConnection(platform::Connection& connection,
                        std::unique_ptr<platform::TlsChannel> channel,
                        std::optional<std::string_view> entryLine);
  /// The trust settings behind every TLS connection of the session; empty for plain FTP.
  std::unique_ptr<platform::TlsClient> tls_;

  // ---- Data connections and transfers ---------------------------------------------------
  // Data transfer internals
  /// One transfer: its command line and the names its failure entries carry.
  struct TransferJob {
    std::optional<std::string> commandLine;       ///< ends in CR LF; std::nullopt: refused
    std::optional<std::string_view> userCommand;  ///< shown as "Executing remote command"
    std::optional<std::string_view> remoteLine;   ///< further line naming the remote file
    std::optional<std::string_view> localLine;    ///< further line naming the local file
    const std::string& localName;
    std::uint64_t startCount;  ///< the running count at the start: the restart offset
    /// Bytes the received stream must begin with; they are compared, not written or counted.
    ResumeOverlap* overlap = nullptr;
    /// A running count past this ends the data at once: the file has no more bytes than
    /// its size, so whatever else a server sends is not kept reading.
    std::optional<std::uint64_t> countLimit = std::nullopt;
    /// Fed every binary byte moved after the overlap.
    platform::Digest* digest = nullptr;
    /// Takes the data instead of a local file.
    const DataSink* sink = nullptr;
  };
  struct TransferOutcome {
    std::uint64_t count;   ///< the final running count
    double seconds;        ///< the data phase
    bool differs = false;  ///< the stream did not begin with the overlap; nothing was written
    /// Into a sink: the data did not end as they should (the data connection broke, the sink
    /// refused more, or the closing reply was not 226 or 250, recorded as failure).
    bool cut = false;
  };
  /// What the receive loop has seen so far.
  struct ReceiveProgress {
    std::uint64_t count;   ///< the running count
    bool overran = false;  ///< the count passed the job's limit, or the sink refused more
    bool broken = false;   ///< the data ended with a receive error, not the server's close
  };
  /// EPSV and EPRT rather than PASV and PORT: always on IPv6, on IPv4 with the epsv switch
  /// while the server has not refused them.
  bool usesExtendedCommands() const;
  /// PASV or EPSV and the data port the reply names; std::nullopt when there is none (an
  /// invalid reply records cause 2; a malformed 229 reply is logged).
  std::optional<std::uint16_t> passivePort();
  std::optional<std::uint16_t> extendedPassivePort();
  enum class Received { Complete, Failed, Differs };
  bool connectDataSocket();
  bool openListeningSocket();
  /// Under a bandwidth limit, a receive buffer of the limit's size: what a server sends into it
  /// at once, before the limit can answer, stays small.
  void limitReceiveBuffer(platform::Connection& connection) const;
  /// The end of openActive: "Done", or "Failed" with the cause (2 by the invalid reply rule).
  bool activeAccepted();
  bool activeRefused(FailureCause cause);
  void failLocal(FailureCause cause, std::optional<std::string_view> name);
  /// Sends the command, checks the preliminary reply and, in active mode, accepts the data
  /// connection. endCode gets the closing code when it came with the preliminary reply.
  bool startTransfer(const TransferJob& job, std::optional<std::uint16_t>& endCode);
  bool acceptDataConnection(const TransferJob& job);
  /// The data connection's TLS handshake, resuming the control connection's session; nothing
  /// on a plain session.
  bool secureDataConnection(const TransferJob& job);
  /// Reads the closing reply unless it came already; true on 226 or 250.
  bool endTransfer(const TransferJob& job, std::optional<std::uint16_t> endCode);
  /// After a transfer failed mid-way: closes the data connection and reads the closing reply
  /// the server still owes, so the next command is not answered by it. `reply` is kept.
  void abandonTransfer(std::optional<std::uint16_t> endCode);
  /// The receive transfer; with no mode there is no local file (the stream is only compared).
  std::optional<TransferOutcome> receiveTransfer(const TransferJob& job,
                                                 std::optional<platform::OpenMode> mode,
                                                 bool convert);
  Received receiveBlocks(const TransferJob& job, platform::File& file, bool convert,
                         StatusDisplay& status, ReceiveProgress& progress);
  /// After a transfer into a sink failed once its data had begun: what came, as cut; for a
  /// file, nothing.
  static std::optional<TransferOutcome> cutShort(const TransferJob& job, std::uint64_t count);
  /// A TLS data stream that failed (cut without close_notify, a bad record): the reason on the
  /// console and in the failure entry. What arrived before is kept, for a restart.
  void failTlsStream(const TransferJob& job);
  /// Waits for data with the data time-out; cause 7 and its entry when none comes.
  bool awaitData(const TransferJob& job, std::uint32_t seconds);
  std::optional<TransferOutcome> sendTransfer(const TransferJob& job, platform::File& file,
                                              std::string_view label);
  bool sendBlocks(const TransferJob& job, platform::File& file, StatusDisplay& status,
                  std::uint64_t& count);
  /// A failed send: records the socket error, closes the data connection, logs.
  bool failSend(const TransferJob& job);
  void reportIncompleteTransfer(std::string_view remote, std::uint64_t expected,
                                std::uint64_t received);
  /// Records IncompleteTransfer with its log entry (both sizes, then the remote name).
  void failIncomplete(std::string_view remote, std::uint64_t expected, std::uint64_t received);
  /// The size check of an upload: false, with the console line and the failure entry, when
  /// the server reports a size other than `expected`, and false with the connection's failure
  /// when the control connection was lost before the size came.
  bool storedSizeMatches(std::string_view remote, std::uint64_t expected);
  /// What SIZE after an upload found: the size, none (the server gives none; 500 or 502 also
  /// marks it storedSizeRefused), or a control connection lost before the answer.
  struct StoredSize {
    std::optional<std::uint64_t> size;
    bool connectionLost = false;
  };
  /// SIZE after an upload, sent with the next entry's queries.
  StoredSize storedSize(std::string_view remote);
  // End of data transfer internals
};

/// ASCII line-end conversions that keep their state across blocks, so the result does not
/// depend on how TCP split the stream.
class CrlfToLf {
 public:
  /// Converts one received block; out must hold input.size() + 1 bytes. Returns the length.
  std::size_t convert(std::string_view input, char* out);
  /// A CR held back at the end of the data (written as it is).
  std::size_t finish(char* out);

 private:
  bool pendingCr_ = false;
};

class LfToCrlf {
 public:
  /// Converts one block read from the file; out must hold 2 * input.size() bytes.
  std::size_t convert(std::string_view input, char* out);

 private:
  bool lastWasCr_ = false;
};

}  // namespace pellux
