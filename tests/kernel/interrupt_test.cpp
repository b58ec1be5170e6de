// Interrupt handlers: installation results, masking by critical sections, and the switch to a
// task readied by a handler when the handler returns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cpu/cortex_m4_registers.h"
#include "hw/reg.h"
#include "port.h"
#include "sim/cortex_m4/core_peripherals.h"
#include "sim/cortex_m4/nvic_model.h"
#include "sim/engine/machine.h"
#include "support/firmware_boot.h"

using namespace potlamp;
using namespace potlamp::testing;
using ::testing::ElementsAre;

namespace {

constexpr _mqx_uint kVector = 16 + 20;  // a spare peripheral interrupt
LWSEM_STRUCT wake;

void pend_software_interrupt() {
  hw::write32(cortex_m4::NVIC_ISPR, 1u << (kVector - 16));
}

void handler(void *data) {
  note(std::string("isr ") + static_cast<const char *>(data));
  _lwsem_post(&wake);
  note("isr returns");
}

void woken_task(uint32_t) {
  for (;;) {
    _lwsem_wait(&wake);
    note("woken task runs");
  }
}

void installer(uint32_t) {
  static char tag[] = "data";
  _lwsem_create(&wake, 0);
  note(_int_install_isr(kVector, handler, tag) == _int_get_default_isr() ? "first install gives default"
                                                                         : "?");
  note(_int_install_isr(kVector, handler, tag) == handler ? "second gives previous" : "?");
  note(_int_install_isr(15, handler, tag) == nullptr ? "kernel vector refused" : "?");
  note(_int_install_isr(256, handler, tag) == nullptr ? "vector 256 refused" : "?");
  note("nvic level 8 " + std::to_string(_nvic_int_init(kVector, 8, true)));
  note("nvic vector 251 " + std::to_string(_nvic_int_init(251, 3, true)));
  note("nvic " + std::to_string(_nvic_int_init(kVector, 3, true)));
  _task_create(0, 2, 0);  // blocks on the semaphore

  _int_disable();
  pend_software_interrupt();
  note("pended inside critical section");
  _int_enable();  // the handler runs here; the more urgent task runs when it has returned
  note("installer goes on");
  _task_block();
}

const TASK_TEMPLATE_STRUCT kList[] = {
    {1, installer, 1500, 12, "installer", MQX_AUTO_START_TASK, 0, 0},
    {2, woken_task, 1500, 11, "woken", 0, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};

TEST(Interrupts, CriticalSectionHoldsOffALevel3HandlerWhoseWakeUpRunsWhenItReturns) {
  event_log().clear();
  wake = LWSEM_STRUCT{};
  boot(kList).run_until(10 * sim::kMillisecond);
  EXPECT_THAT(notes(), ElementsAre("first install gives default", "second gives previous",
                                   "kernel vector refused", "vector 256 refused", "nvic level 8 12",
                                   "nvic vector 251 12", "nvic 0", "pended inside critical section",
                                   "isr data", "isr returns", "woken task runs", "installer goes on"));
}

TEST(Interrupts, NvicPriorityRegisterHoldsTheLevelInTheTopThreeBits) {
  static uint8_t priority_register;
  static const TASK_TEMPLATE_STRUCT list[] = {
      {1,
       [](uint32_t) {
         _nvic_int_init(77, 3, true);
         priority_register = hw::read8(cortex_m4::NVIC_IPR + 77 - 16);
         _task_block();
       },
       1500, 11, "t", MQX_AUTO_START_TASK, 0, 0},
      {0, nullptr, 0, 0, nullptr, 0, 0, 0},
  };
  boot(list).run_until(sim::kMillisecond);
  EXPECT_EQ(priority_register, 96);
}

// An interrupt that became pending without a platform call (a model raised it) is taken by the
// next wait before virtual time moves on, as a core leaves WFI at once for one already pending.
TEST(Interrupts, AWaitTakesAnInterruptAlreadyPendingBeforeTimeMovesOn) {
  static sim::Nanoseconds pended_at, handled_at, waited_until;
  static const TASK_TEMPLATE_STRUCT list[] = {
      {1,
       [](uint32_t) {
         _int_install_isr(
             kVector, [](void *) { handled_at = sim::Machine::instance().now(); }, nullptr);
         _nvic_int_init(kVector, 3, true);
         pended_at = sim::Machine::instance().now();
         sim::nvic_model().set_pending(kVector);
         port::spin();
         waited_until = sim::Machine::instance().now();
         _task_block();
       },
       1500, 11, "t", MQX_AUTO_START_TASK, 0, 0},
      {0, nullptr, 0, 0, nullptr, 0, 0, 0},
  };
  pended_at = handled_at = waited_until = 0;
  boot(list).run_until(10 * sim::kMillisecond);
  EXPECT_GT(waited_until, pended_at) << "the wait went on to the next event";
  EXPECT_EQ(handled_at, pended_at);
}

}  // namespace
