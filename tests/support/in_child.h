// Test support: run part of a test in a forked child, so that each boot of the firmware gets a
// process of its own (the firmware's globals are initialised once per process).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace potlamp::test {

// Runs `body` in a child process. Assertions in the body report as usual on the shared output;
// the child's exit status carries whether any failed. Returns true when the child passed.
inline bool in_child(const std::function<void()> &body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    std::fflush(nullptr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace potlamp::test

// Fails the test when the child's part failed; its own messages are printed above.
#define EXPECT_IN_CHILD(...)                                              \
  do {                                                                    \
    const bool child_passed = ::potlamp::test::in_child(__VA_ARGS__);     \
    EXPECT_TRUE(child_passed) << "the child's failures are listed above"; \
  } while (0)
