#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "report/failure.h"

namespace pellux {
namespace {

TEST(FailureText, NamesWhatHappenedToTheConnectionBehindTheCause) {
  using C = FailureCause;
  using T = Transport;
  struct Case {
    Failure failure;
    std::string text;
  };
  const Case cases[] = {
      {{C::SocketFailure, 104, false, false, T::Reset},
       "socket error encountered; error code = 104 (connection reset by the server)"},
      {{C::SocketFailure, 0, false, false, T::Closed},
       "socket error encountered; error code = 0 (connection closed by the server)"},
      {{C::SocketFailure, 32, false, false, T::Closed},
       "socket error encountered; error code = 32 (connection closed by the server)"},
      // A socket error of no kind told apart, a refusal and a 421 speak for themselves.
      {{C::SocketFailure, 113, false, false, T::Broken},
       "socket error encountered; error code = 113"},
      {{C::ServerReplyFailure, 550}, "FTP command failure (server response = 550)"},
      {{C::ServerReplyFailure, 421, false, false, T::Closing},
       "FTP command failure (server response = 421)"},
      // The time-out is named once.
      {{C::HostTimeout, 0, false, false, T::TimedOut}, "host timed out"},
      // A handler's own cause keeps the connection's fate it was recast from.
      {{C::CreatePathFailure, 0, false, false, T::Closed},
       "unable to create path; error code = 0 (connection closed by the server)"},
      {{C::DeleteFileFailure, 0, false, false, T::TimedOut},
       "unable to delete file; error code = 0 (timed out waiting for the server)"},
      {{C::DeleteFileFailure, 421, false, false, T::Closing},
       "unable to delete file; error code = 421"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failureText(c.failure), c.text);
  }
}

TEST(FailureText, ALocalFailuresSystemTextStaysOnItsSecondLine) {
  const Failure failure{FailureCause::LocalReadFailure, 104, false, false, Transport::Reset};
  EXPECT_EQ(failureText(failure),
            "local file read failure (errno = 104) (connection reset by the server)\n" +
                platform::errorText(104));
}

TEST(FailureText, ARecastFailureKeepsItsTransportFact) {
  const Failure client{FailureCause::SocketFailure, 0, false, false, Transport::Closed};
  const Failure recasted = recast(client, FailureCause::RenameFileFailure, 0);
  EXPECT_EQ(recasted.cause, FailureCause::RenameFileFailure);
  EXPECT_EQ(recasted.transport, Transport::Closed);
  EXPECT_FALSE(recasted.systemText);
}

}  // namespace
}  // namespace pellux
