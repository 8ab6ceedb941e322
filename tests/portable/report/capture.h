#pragma once
// The report tests' name for the standard-output capture.
#include "support/stdout_capture.h"

namespace pellux::test {

using CoutCapture = StdoutCapture;

}  // namespace pellux::test
