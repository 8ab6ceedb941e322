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

}  // namespace
}  // namespace pellux
