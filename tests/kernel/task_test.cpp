// Task creation failures, destruction of tasks that return, the kernel's own start-up tasks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "host_control.h"
#include "kernel/kernel_data.h"
#include "sim/board/image_timing.h"
#include "support/firmware_boot.h"

using namespace potlamp;
using namespace potlamp::testing;
using ::testing::ElementsAre;

namespace {

void returns_at_once(uint32_t parameter) {
  note("ran " + std::to_string(parameter));
}

std::string create_and_report(const char *label, _mqx_uint index) {
  _task_id id = _task_create(0, index, 0);
  _mqx_uint error = _task_get_error();
  _task_set_error(MQX_OK);
  return std::string(label) + " " + std::to_string(id) + " error " + std::to_string(error);
}

void creator(uint32_t) {
  note(create_and_report("bad index", 9));
  note(create_and_report("too large", 3));
  note(create_and_report("after terminator", 5));
  // A task that returns is destroyed and its memory reused: far more creations than the pool holds.
  int created = 0;
  for (uint32_t i = 0; i < 2000; ++i) {
    if (_task_create(0, 2, i) != MQX_NULL_TASK_ID) ++created;
    _time_delay(1);
  }
  note("created " + std::to_string(created));
  _task_block();
}

const TASK_TEMPLATE_STRUCT kList[] = {
    {1, creator, 1500, 12, "creator", MQX_AUTO_START_TASK, 0, 0},
    {2, returns_at_once, 2000, 11, "short", 0, 0, 0},
    {3, returns_at_once, 1u << 20, 11, "huge", 0, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
    {5, returns_at_once, 1500, 11, "hidden", 0, 0, 0},
};

TEST(Tasks, FailuresGiveNullIdWithReasonAndReturningTasksAreDestroyed) {
  event_log().clear();
  boot(kList).run_until(30 * sim::kSecond);
  std::vector<std::string> got = notes();
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], "bad index 0 error " + std::to_string(MQX_NO_TASK_TEMPLATE));
  EXPECT_EQ(got[1], "too large 0 error " + std::to_string(MQX_OUT_OF_MEMORY));
  EXPECT_EQ(got[2], "after terminator 0 error " + std::to_string(MQX_NO_TASK_TEMPLATE));
  EXPECT_EQ(got[3], "ran 0");
  EXPECT_EQ(got.back(), "created 2000");
}

void blocks(uint32_t) {
  _task_block();
}

// Tasks that never end, created until creation fails: the failure is a null id with a reason,
// and the creator carries on. It is the pool that runs out, as on the board: the host has a
// stack of its own for far more tasks than that.
void hoarder(uint32_t) {
  int created = 0;
  _mqx_uint error = MQX_OK;
  for (int i = 0; i < 1000; ++i) {
    if (_task_create(0, 2, 0) == MQX_NULL_TASK_ID) {
      error = _task_get_error();
      break;
    }
    ++created;
  }
  note("created " + std::to_string(created) + " error " + std::to_string(error));
  _time_delay(10);
  note("still running");
  _task_block();
}

TEST(Tasks, CreatingMoreTasksThanThereIsRoomForFailsWithoutStoppingTheBoard) {
  static const TASK_TEMPLATE_STRUCT list[] = {
      {1, hoarder, 1500, 12, "hoarder", MQX_AUTO_START_TASK, 0, 0},
      {2, blocks, 4000, 11, "blocks", 0, 0, 0},
      {0, nullptr, 0, 0, nullptr, 0, 0, 0},
  };
  event_log().clear();
  boot(list).run_until(sim::kSecond);
  const std::vector<std::string> got = notes();
  ASSERT_EQ(got.size(), 2u);
  int created = 0;
  ASSERT_EQ(std::sscanf(got[0].c_str(), "created %d", &created), 1) << got[0];
  EXPECT_GT(created, 50) << got[0];  // 4 KB stacks in a 250 KB pool: about 60
  EXPECT_THAT(got[0], ::testing::EndsWith(" error " + std::to_string(MQX_OUT_OF_MEMORY)));
  EXPECT_EQ(got[1], "still running") << got[0];
}

// A start-up that cannot complete is a kernel error with its reason, and the board halts there.
TEST(Tasks, AnAutoStartTaskThatCannotBeCreatedIsAKernelErrorThatHalts) {
  static const TASK_TEMPLATE_STRUCT list[] = {
      {1, returns_at_once, 1u << 20, 11, "huge", MQX_AUTO_START_TASK, 0, 0},
      {2, returns_at_once, 1500, 11, "never", MQX_AUTO_START_TASK, 0, 0},
      {0, nullptr, 0, 0, nullptr, 0, 0, 0},
  };
  event_log().clear();
  ::testing::internal::CaptureStderr();
  sim::Board &board = boot(list);
  board.run_until(sim::kSecond);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(event_log().empty());
  EXPECT_TRUE(board.console().empty());
  EXPECT_EQ(board.kernel_errors(), 1u);
  EXPECT_EQ(board.stop().reason, sim::StopReason::startup_failure);
  EXPECT_THAT(
      err, ::testing::MatchesRegex(
               "potlamp: kernel error at t=0\\.0[0-9]+ s: the kernel cannot start: auto-start task \"huge\" "
               "could not be created: its 1048576-byte stack does not fit the kernel's pool \\([0-9]+ "
               "bytes free\\); the kernel halts the board\n"));
  EXPECT_EQ(board.now(), sim::kStartupHandOverNs)
      << "the run ends where the board halted, as the kernel starts";
}

TEST(Tasks, IdleRunsWhenNothingElseIsReadyAndInitTaskIsGone) {
  struct InitTask : sim::Observer {
    bool watches_processor() const override { return true; }
    void task_switch(sim::Nanoseconds, std::uint32_t id, const char *name) override {
      if (std::string(name) == "_mqx_init_task") this->id = id;
    }
    std::uint32_t id = 0;
  };
  static InitTask init_task;
  static const TASK_TEMPLATE_STRUCT list[] = {
      {1, [](uint32_t) { _time_delay(10); }, 1500, 11, "only", MQX_AUTO_START_TASK, 0, 0},
      {0, nullptr, 0, 0, nullptr, 0, 0, 0},
  };
  sim::Board &board = boot(list);
  board.add_observer(&init_task);
  board.run_until(5 * sim::kMillisecond);
  EXPECT_EQ(board.running_task_name(), "_mqx_idle_task");
  ASSERT_NE(init_task.id, 0u);
  EXPECT_EQ(_task_get_name(init_task.id), nullptr);  // destroyed once the auto-start tasks exist
}

// A stack grows down: its descriptor lies above it, out of the way of an overflow.
TEST(Tasks, EachDescriptorLiesAboveItsStack) {
  static const TASK_TEMPLATE_STRUCT list[] = {
      {1, [](uint32_t) { _task_block(); }, 1500, 11, "only", MQX_AUTO_START_TASK, 0, 0},
      {0, nullptr, 0, 0, nullptr, 0, 0, 0},
  };
  boot(list).run_until(sim::kMillisecond);
  unsigned tasks = 0;
  for (kernel::TaskDescriptor *td = kernel::data().all_tasks; td != nullptr; td = td->all_next, ++tasks) {
    const auto *descriptor = reinterpret_cast<const unsigned char *>(td);
    EXPECT_EQ(td->memory, td->stack) << td->task_template->TASK_NAME;
    EXPECT_EQ(td->stack + td->stack_size, descriptor) << td->task_template->TASK_NAME;
    if (td->task_template == &list[0]) {
      EXPECT_EQ(td->stack_size, 1504u);  // rounded up to 16
    }
  }
  EXPECT_EQ(tasks, 2u);  // "only" and the idle task
}

}  // namespace

namespace {

LWSEM_STRUCT never_posted;

// A task that polls for ever without waiting would hang the host; the board ends the run with a
// report instead, and the loop never runs again.
TEST(Tasks, ALoopThatNeverWaitsEndsTheRunNotHangsIt) {
  static const TASK_TEMPLATE_STRUCT list[] = {
      {1,
       [](uint32_t) {
         _lwsem_create(&never_posted, 0);
         while (!_lwsem_poll(&never_posted)) {
         }
       },
       1500, 11, "poller", MQX_AUTO_START_TASK, 0, 0},
      {0, nullptr, 0, 0, nullptr, 0, 0, 0},
  };
  potlamp::port::host::set_runaway_limit(100'000);
  sim::Board &board = boot(list);
  board.run_until(sim::kSecond);
  potlamp::port::host::set_runaway_limit(200'000'000);
  EXPECT_TRUE(board.ended());
  EXPECT_EQ(board.stop().reason, sim::StopReason::runaway);
  // At once: the kernel starts at the board's start-up time, and the task polls from then on.
  char started[32];
  std::snprintf(started, sizeof started, "0\\.%09llu",
                static_cast<unsigned long long>(sim::kStartupHandOverNs));
  EXPECT_THAT(board.stop().detail,
              ::testing::MatchesRegex(
                  std::string("runaway at t=") + started +
                  " s: task \"poller\" made 100001 platform calls without virtual time passing .*"));
  EXPECT_LT(board.now(), sim::kSecond);
  board.run_until(2 * sim::kSecond);
  EXPECT_LT(board.now(), sim::kSecond) << "an ended run goes no further";
}

}  // namespace
