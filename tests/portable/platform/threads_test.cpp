// The condition a parallel list run waits on: a waiter wakes when another thread changes what it
// waits for under the mutex, and every waiter wakes on one notify.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pellux::platform {
namespace {

TEST(Condition, WaitersWakeWhenAnotherThreadChangesWhatTheyWaitFor) {
  if (!threadsAvailable()) GTEST_SKIP() << "this build runs no threads of its own";
  Mutex mutex;
  Condition changed;
  int stage = 0;
  int woken = 0;
  {
    std::vector<std::unique_ptr<Thread>> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.push_back(std::make_unique<Thread>([&] {
        const Locked lock(mutex);
        while (stage == 0) changed.wait(mutex);
        ++woken;
        changed.notifyAll();
      }));
      ASSERT_TRUE(waiters.back()->started());
    }
    {
      const Locked lock(mutex);
      stage = 1;
      changed.notifyAll();
    }
    const Locked lock(mutex);
    while (woken < 3) changed.wait(mutex);
    EXPECT_EQ(woken, 3);
  }
}

}  // namespace
}  // namespace pellux::platform
