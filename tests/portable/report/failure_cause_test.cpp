#include "report/failure_cause.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace pellux {
namespace {

TEST(CauseText, EveryCauseWithADetail) {
  struct Case {
    int cause;
    const char* text;
  };
  const Case cases[] = {
      {0, "no failure (you shouldn't see this)"},
      {1, "unspecified failure cause"},
      {2, "socket error encountered; error code = 104"},
      {3, "FTP command failure (server response = 104)"},
      {4, "command return code = 104"},
      {5, "command shell unavailable"},
      {6, "host lookup failed"},
      {7, "host timed out"},
      {8, "host connection failed"},
      {14, "return code = 104"},
      {15, "unable to create path; error code = 104"},
      {16, "unable to delete file; error code = 104"},
      {17, "unable to remove directory; error code = 104"},
      {18, "unable to rename file; error code = 104"},
      {19, "bad command syntax"},
      {21, "TLS failure"},
      {22, "hash mismatch (the data moved differ from the server's copy)"},
      {13, "unspecified error"},
      {23, "unspecified error"},
      {-1, "unspecified error"},
      {1000, "unspecified error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    EXPECT_EQ(causeText(c.cause, 104), c.text);
  }
}

TEST(CauseText, LocalFileCausesAddTheSystemTextOnASecondLine) {
  struct Case {
    FailureCause cause;
    const char* first;
  };
  const Case cases[] = {
      {FailureCause::LocalOpenFailure, "local file open failure (errno = 2)"},
      {FailureCause::LocalReadFailure, "local file read failure (errno = 2)"},
      {FailureCause::LocalWriteFailure, "local file write failure (errno = 2)"},
      {FailureCause::LocalSeekFailure, "local file seek failure (errno = 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(causeText(c.cause, 2), std::string(c.first) + "\nNo such file or directory");
  }
  EXPECT_EQ(causeText(FailureCause::LocalWriteFailure, 28),
            std::string("local file write failure (errno = 28)\n") + std::strerror(28));
}

TEST(CauseText, DetailIsPrintedUnsigned) {
  EXPECT_EQ(causeText(FailureCause::SocketFailure, -1),
            "socket error encountered; error code = 4294967295");
  EXPECT_EQ(causeText(FailureCause::ReturnCode, -256), "return code = 4294967040");
  EXPECT_EQ(causeText(FailureCause::CommandReturnCode, 768), "command return code = 768");
}

TEST(IncompleteTransferText, BothSizesInFull) {
  EXPECT_EQ(incompleteTransferText(5000, 1200),
            "incomplete transfer (bytes expected = 5000, received = 1200)");
  EXPECT_EQ(incompleteTransferText(5000000000u, 4294967296u),
            "incomplete transfer (bytes expected = 5000000000, received = 4294967296)");
}

}  // namespace
}  // namespace pellux
