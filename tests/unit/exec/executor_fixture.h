#pragma once
// The handler fixture plus an executor: commands are parsed into the session's queue as the
// start-up would queue them, then run at their queue position as the run loop runs them.
#include <string>
#include <string_view>

#include "exec/executor.h"
#include "handler_test_fixture.h"

namespace pellux::test {

class ExecutorTest : public HandlerTest {
 protected:
  /// Queues keyword:value and executes it with the number; the console text goes to output.
  bool execute(std::string_view keyword, std::string_view value, std::uint32_t number = 1) {
    bool parsed = false;
    capture([&] { parsed = session.queue.parseCommand(keyword, value); });
    EXPECT_TRUE(parsed) << keyword << ":" << value;
    if (!parsed) return false;
    session.queue.setPosition(session.queue.count() - 1);
    return executeQueued(number);
  }

  /// Executes the command at the queue's position.
  bool executeQueued(std::uint32_t number = 1) {
    const Command& command = *session.queue.at(session.queue.position());
    bool stop = false;
    output = maskTimes(capture([&] { stop = executor.executeCommand(command, number); }));
    return stop;
  }

  Executor executor{session};
};

}  // namespace pellux::test
