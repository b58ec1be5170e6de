// --summary's share of the core's time: a handler's time is the innermost active handler's, a
// task's the time it ran outside handlers.
#include "outputs/core_time.h"

#include <gtest/gtest.h>

#include <sstream>

namespace potlamp::tool {
namespace {

TEST(CoreTime, NestedHandlersTakeTheirOwnTimeAndTasksTheRest) {
  CoreTime time;
  time.task_switch(0, 7, "first");
  time.interrupt(10, 15, true);   // SysTick from 10
  time.interrupt(12, 77, true);   // the button's handler preempts it from 12
  time.interrupt(15, 77, false);  // to 15
  time.interrupt(20, 15, false);  // SysTick ends at 20
  time.interrupt(30, 14, true);   // PendSV switches tasks at 31
  time.task_switch(31, 9, "second");
  time.interrupt(32, 14, false);
  std::ostringstream out;
  time.print(out, 100, true);
  EXPECT_EQ(
      out.str(),
      "  core time     share of the core's cycles, by task and handler (the idle task's includes sleep in "
      "WFI)\n"
      "    second         68.000 %\n"
      "    first          20.000 %\n"
      "    SysTick (15)    7.000 %\n"
      "    IRQ 61 (77)     3.000 %\n"
      "    PendSV (14)     2.000 %\n");
}

}  // namespace
}  // namespace potlamp::tool
