#include "report/console.h"

#include <gtest/gtest.h>

#include "capture.h"

namespace pellux {
namespace {

TEST(ConsoleForms, TheTwoFormsAndPlainLines) {
  test::CoutCapture out;
  console::block("Aborting further commands.");
  console::progress("Logging in... ");
  console::line("Done");
  console::write("a");
  console::line();
  EXPECT_EQ(out.text(), "\nAborting further commands.\nLogging in... Done\na\n");
}

// Remote names reach the console inside its lines: a CR or an escape sequence must not act.
TEST(ConsoleForms, ControlCharactersAreShownButLineBreaksAndBackspacesKept) {
  test::CoutCapture out;
  console::progress("Downloading \"x\r\x1b[2K\"... ");
  console::line("Done");
  console::write("12\b\b34");
  console::block("a\tb");
  EXPECT_EQ(out.text(), "Downloading \"x\\x0d\\x1b[2K\"... Done\n12\b\b34\na\\x09b\n");
}

}  // namespace
}  // namespace pellux
