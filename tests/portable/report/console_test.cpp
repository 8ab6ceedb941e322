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

// Remote names reach the console inside its lines: a CR, a backspace or an escape sequence
// must not act. Only the redraws of our own displays move the cursor back.
TEST(ConsoleForms, ControlCharactersAreShownButLineBreaksKept) {
  test::CoutCapture out;
  console::progress("Downloading \"x\r\x1b[2K\b\"... ");
  console::line("Done");
  console::write(
      "12\b\b34\xc2\x9b"
      "2J");
  console::block("a\tb");
  console::redraw("56\b\b78\r");
  EXPECT_EQ(out.text(),
            "Downloading \"x\\x0d\\x1b[2K\\x08\"... Done\n12\\x08\\x0834\\xc2\\x9b2J\na\\x09b\n"
            "56\b\b78\\x0d");
}

}  // namespace
}  // namespace pellux
