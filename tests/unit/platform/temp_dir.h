#pragma once
// The scratch directory of the contract tests, under the name these tests know it by.
#include "portable/platform/scratch_dir.h"

namespace pellux::test {
using TempDir = ScratchDir;
}  // namespace pellux::test
