// The interrupt-disable depth belongs to each task: a task that blocks inside _int_disable gives
// the processor away, the others run with their own depth (interrupts and ticks go on), and the
// blocked task gets its depth, and with it its mask, back when it runs again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cpu/cortex_m4_registers.h"
#include "hw/reg.h"
#include "support/firmware_boot.h"

using namespace potlamp;
using namespace potlamp::testing;
using ::testing::ElementsAre;

namespace {

constexpr _mqx_uint kVector = 16 + 21;  // a spare peripheral interrupt
LWSEM_STRUCT sem;
uint64_t delay_ticks;
sim::Nanoseconds delay_ns;

void pend_software_interrupt() {
  hw::write32(cortex_m4::NVIC_ISPR, 1u << (kVector - 16));
}

void other_task(uint32_t) {
  note("other runs");
  _time_delay(10);  // needs ticks: interrupts are not masked for this task
  note("other woke");
  _lwsem_post(&sem);  // the holder is more urgent: it runs at once
  note("other after post");
  _task_block();
}

void holder_task(uint32_t) {
  _lwsem_create(&sem, 0);
  _int_install_isr(
      kVector, [](void *) { note("isr"); }, nullptr);
  _nvic_int_init(kVector, 3, true);
  _task_create(0, 2, 0);  // less urgent: runs only while the holder is blocked

  _int_disable();
  _int_disable();
  note("holder waits");
  _mqx_uint result = _lwsem_wait(&sem);
  note("holder got " + std::to_string(result) + " count " + std::to_string(sem.VALUE));
  pend_software_interrupt();
  note("holder pended");
  _int_enable();
  note("holder enabled once");  // depth 1: still masked
  _int_enable();                // the handler runs here
  note("holder enabled");

  _int_disable();
  const uint64_t ticks = _time_get_ticks();
  const sim::Nanoseconds t0 = sim::Board::instance().now();
  _time_delay(100);
  delay_ticks = _time_get_ticks() - ticks;
  delay_ns = sim::Board::instance().now() - t0;
  _int_enable();
  note("holder done");
  _task_block();
}

const TASK_TEMPLATE_STRUCT kList[] = {
    {1, holder_task, 1500, 11, "holder", MQX_AUTO_START_TASK, 0, 0},
    {2, other_task, 1500, 12, "other", 0, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};

TEST(CriticalSections, ATaskThatBlocksInsideOneGivesTheProcessorAwayAndGetsItsDepthBack) {
  event_log().clear();
  sem = LWSEM_STRUCT{};
  delay_ticks = 0;
  boot(kList).run_until(300 * sim::kMillisecond);
  EXPECT_THAT(notes(),
              ElementsAre("holder waits", "other runs", "other woke", "holder got 0 count 0", "holder pended",
                          "holder enabled once", "isr", "holder enabled", "other after post", "holder done"));
  EXPECT_EQ(delay_ticks, 21u);
  EXPECT_GT(delay_ns, 100 * sim::kMillisecond);
  EXPECT_LE(delay_ns, 105 * sim::kMillisecond);
}

}  // namespace
