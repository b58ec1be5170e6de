// The host port's task stacks: each starts out whole in the fill pattern that the deepest-use
// figure and the overflow check read, a reused one too, whatever its last task left on it.
#include <gtest/gtest.h>

#include <cstring>

#include "fibers.h"

namespace {

using potlamp::port::TaskContext;
namespace host = potlamp::port::host;

void never_runs(void *) {}

TEST(HostStack, AFreshAndAReusedStackAreWhollyUntouched) {
  TaskContext first;
  ASSERT_TRUE(host::fiber_create(first, never_runs, nullptr));
  // Only the frame that the first switch enters is laid out at the top.
  const std::size_t fresh_use = host::fiber_stack_high_water(first);
  EXPECT_LT(fresh_use, 256u);
  EXPECT_FALSE(host::fiber_stack_overflowed(first));

  // What a task leaves behind: its guard band overwritten and its stack used to the bottom.
  unsigned char *bottom = host::fiber_stack_bottom(first);
  std::memset(bottom, 0, host::fiber_stack_size());
  EXPECT_EQ(host::fiber_stack_high_water(first), host::fiber_stack_size());
  EXPECT_TRUE(host::fiber_stack_overflowed(first));
  const int slot = first.stack_slot;
  host::fiber_release(first);

  TaskContext second;
  ASSERT_TRUE(host::fiber_create(second, never_runs, nullptr));
  ASSERT_EQ(second.stack_slot, slot) << "the freed stack is taken again";
  EXPECT_EQ(host::fiber_stack_bottom(second), bottom);
  EXPECT_EQ(host::fiber_stack_high_water(second), fresh_use);
  EXPECT_FALSE(host::fiber_stack_overflowed(second));
  host::fiber_release(second);
}

}  // namespace
