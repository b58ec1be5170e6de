// The kernel's misuse checks: each report (on standard error, with the virtual time, the task and
// the handler), what happens after it, and the host program's exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "cpu/cortex_m4_registers.h"
#include "fibers.h"
#include "hw/reg.h"
#include "support/firmware_boot.h"
#include "support/junit.h"
#include "support/run_program.h"

using namespace potlamp;
using namespace potlamp::testing;
using potlamp::test::find_in_path;
using potlamp::test::ProgramResult;
using potlamp::test::run_program;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Below 32, so its pending bit lies in the first ISPR word, which is the one pend() writes. The
// reports name it as IRQ 22, exception 38, because the 16 system exceptions come first.
constexpr _mqx_uint kVector = cortex_m4::FIRST_IRQ_VECTOR + 22;  // a spare peripheral interrupt
LWSEM_STRUCT sem;
LWEVENT_STRUCT group;

void pend() {
  // ISPR is write-one-to-set: the zero bits leave other interrupts as they are, so no
  // read-modify-write is needed.
  hw::write32(cortex_m4::NVIC_ISPR, 1u << (kVector - cortex_m4::FIRST_IRQ_VECTOR));
}

// What a handler calls, and what it gets back when the kernel refuses.
struct Call {
  const char *service;
  _mqx_uint level;  // of the handler
  bool refused;
  // A plain function pointer, so the lambdas in the table capture nothing and reach the objects
  // through sem and group.
  _mqx_uint (*call)();  // the result, as a number
};
// Posting and setting are refused at levels 0 and 1 but accepted at 2 and 3. Services that block
// or create a task are refused even at levels 3 and 7. The two void services return a placeholder
// 0, which the test leaves unchecked.
const Call kCalls[] = {
    {"_lwsem_post", 1, true, [] { return _lwsem_post(&sem); }},
    {"_lwsem_poll", 0, true, [] { return _mqx_uint{_lwsem_poll(&sem)}; }},
    {"_lwevent_set", 1, true, [] { return _lwevent_set(&group, 1); }},
    {"_lwsem_post", 3, false, [] { return _lwsem_post(&sem); }},  // the kernel's levels may
    {"_lwevent_set", 2, false, [] { return _lwevent_set(&group, 1); }},
    {"_lwsem_wait", 3, true, [] { return _lwsem_wait(&sem); }},  // no handler may block
    {"_lwevent_wait_for", 7, true, [] { return _lwevent_wait_for(&group, 1, true, nullptr); }},
    {"_time_delay", 3, true,
     [] {
       _time_delay(10);
       return _mqx_uint{0};
     }},
    {"_task_block", 3, true,
     [] {
       _task_block();
       return _mqx_uint{0};
     }},
    {"_task_create", 3, true, [] { return _mqx_uint{_task_create(0, 1, 0)}; }},
};

// The handler is captureless too, so the row under test reaches it through current and its answer
// comes back through result. The test must set current before it boots.
const Call *current;
_mqx_uint result;

void caller_task(uint32_t) {
  // With one unit in hand, either mistake shows afterwards: a post let through would leave 2, a
  // poll or wait let through would leave 0.
  _lwsem_create(&sem, 1);
  _lwevent_create(&group, 0);
  _int_install_isr(
      kVector, [](void *) { result = current->call(); }, nullptr);
  // The handler is installed before its vector is enabled and pended, so the interrupt finds it in
  // place.
  _nvic_int_init(kVector, current->level, true);
  pend();
  _time_delay(5);
  note(std::string("task goes on"));
  _task_block();
}

const TASK_TEMPLATE_STRUCT kList[] = {
    {1, caller_task, 1500, 11, "caller", MQX_AUTO_START_TASK, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};

TEST(Misuse, ServicesAHandlerMayNotCallAreRefusedReportedAndChangeNothing) {
  for (const Call &c : kCalls) {
    SCOPED_TRACE(std::string(c.service) + " at level " + std::to_string(c.level));
    current = &c;
    // A marker unlike the 0 of a refused poll, so a handler that never ran cannot pass for one.
    result = 0xFFFF;
    // Both objects are statics that outlive each boot. Clearing them keeps one row's state out of
    // the next, where caller_task creates them again.
    sem = LWSEM_STRUCT{};
    group = LWEVENT_STRUCT{};
    event_log().clear();
    ::testing::internal::CaptureStderr();
    sim::Board &board = boot(kList);
    board.run_until(20 * sim::kMillisecond);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_THAT(notes(), ElementsAre("task goes on"));
    EXPECT_FALSE(board.kernel_halted());
    EXPECT_EQ(board.kernel_errors(), c.refused ? 1u : 0u) << err;
    // An accepted call must leave standard error empty. Its result is not compared.
    if (!c.refused) {
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_THAT(err, HasSubstr(std::string("potlamp: kernel error at t=0.0")));
    EXPECT_THAT(err, HasSubstr(std::string(c.service) +
                               " called from the handler of IRQ 22 (exception 38) at level " +
                               std::to_string(c.level)));
    EXPECT_THAT(err, HasSubstr("the call was refused (task \"caller\" was running)"));
    EXPECT_EQ(sem.VALUE, 1) << "the semaphore kept its unit";
    EXPECT_EQ(group.VALUE, 0u) << "the event bit was not set";
    // A refusal takes the form of the service's return type: false from the poll, the null id from
    // task creation, nothing from the void services, and an error code from the others.
    if (std::string(c.service) == "_lwsem_poll") {
      EXPECT_EQ(result, 0u);
    } else if (std::string(c.service) == "_task_create") {
      EXPECT_EQ(result, MQX_NULL_TASK_ID);
    } else if (std::string(c.service) != "_time_delay" && std::string(c.service) != "_task_block") {
      EXPECT_EQ(result, MQX_CANNOT_CALL_FUNCTION_FROM_ISR);
    }
    // The level alone can pick the expected reason because no row pairs a blocking service with a
    // level below 2.
    EXPECT_THAT(err,
                c.level < 2
                    ? HasSubstr("which the kernel's critical sections do not mask (they mask levels 2 to 7)")
                    : HasSubstr("a handler may not block or create a task"));
  }
}

// A task whose stack ran into its bottom: reported at its next switch, and the board halts.
void overflowing_task(uint32_t) {
  _time_delay(10);
  note("damages its stack");
  // The write itself goes unnoticed. The check comes when the _time_delay below switches away from
  // this task, so that call never returns.
  std::memset(port::host::fiber_stack_bottom(*port::host::running_context()), 0, 16);
  _time_delay(10);
  note("never");
}

// More urgent than the overflowing task and waking again and again, so its note would follow
// "damages its stack" if the board ran on.
void bystander_task(uint32_t) {
  for (;;) {
    _time_delay(5);
    note("bystander");
  }
}

TEST(Misuse, AStackOverflowIsReportedAtTheSwitchAndHaltsTheBoard) {
  static const TASK_TEMPLATE_STRUCT list[] = {
      {1, overflowing_task, 1500, 11, "overflowing", MQX_AUTO_START_TASK, 0, 0},
      {2, bystander_task, 1500, 10, "bystander", MQX_AUTO_START_TASK, 0, 0},
      {0, nullptr, 0, 0, nullptr, 0, 0, 0},
  };
  event_log().clear();
  ::testing::internal::CaptureStderr();
  sim::Board &board = boot(list);
  board.run_until(100 * sim::kMillisecond);
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(board.kernel_halted());
  EXPECT_EQ(board.kernel_errors(), 1u);
  // A 10 ms delay ends at the third 5 ms tick, 10 to 15 ms after the call, hence a time that
  // begins 0.01 and a halt before 20 ms.
  EXPECT_THAT(err, HasSubstr("potlamp: kernel error at t=0.01"));
  EXPECT_THAT(err, HasSubstr("task \"overflowing\" overflowed its stack"));
  EXPECT_THAT(err, HasSubstr("the kernel halts the board"));
  EXPECT_LT(board.now(), 20 * sim::kMillisecond) << "the run ends where the board halted";
  const std::vector<std::string> seen = notes();
  EXPECT_THAT(seen, Not(::testing::Contains("never")));
  // Must stop the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "damages its stack") << "nothing runs after the halt";
}

// The program itself: the report, the run going on or ending, and exit status 3.
TEST(Misuse, TheHostProgramExitsWith3AfterAKernelError) {
  // env gives the variable to the child process alone. It has to be there from the start, because
  // the firmware's task list reads it during static initialisation.
  const std::string env = find_in_path("env");
  const potlamp::test::TempFile junit;
  const ProgramResult handler = run_program(env, {"POTLAMP_MISUSE=handler", POTLAMP_MISUSE_BIN, "--for", "1s",
                                                  "--summary", "--junit", junit.path()});
  EXPECT_EQ(handler.exit_code, 3) << handler.err;
  EXPECT_THAT(handler.err,
              HasSubstr("_time_delay called from the handler of IRQ 20 (exception 36) at level 3"));
  EXPECT_THAT(handler.err, HasSubstr("potlamp: the kernel reported 1 error\n"));
  EXPECT_THAT(handler.err, HasSubstr("virtual time  1s")) << "a refused call lets the run go on";
  EXPECT_THAT(handler.out, HasSubstr("went on"));
  // The CI report fails as the status does: a test case in error, at the run's end.
  if (potlamp::test::junit_tools_missing().empty()) {
    const nlohmann::json report = potlamp::test::read_junit_report(junit.path());
    // Indexing a const json object by a key it lacks is undefined, so an invalid report ends the
    // test before the lookups below.
    ASSERT_FALSE(report.contains("invalid")) << report.dump(2);
    EXPECT_EQ(report["tests"], 1);
    EXPECT_EQ(report["errors"], 1);
    const auto &error = report["suites"][0]["cases"][0];
    EXPECT_EQ(error["name"], "run: kernel");
    EXPECT_EQ(error["results"][0]["message"], "potlamp: the kernel reported 1 error");
    // The refusal comes early in the run, but the case carries the time of the run's end, 1 s.
    EXPECT_EQ(error["time"], 1.0);
    EXPECT_THAT(report["suites"][0]["system_out"].get<std::string>(), HasSubstr("went on"));
  }

  const ProgramResult overflow =
      run_program(env, {"POTLAMP_MISUSE=overflow", POTLAMP_MISUSE_BIN, "--for", "1s", "--summary"});
  EXPECT_EQ(overflow.exit_code, 3) << overflow.err;
  EXPECT_THAT(overflow.err, HasSubstr("task \"misuser\" overflowed its stack"));
  EXPECT_THAT(overflow.err, HasSubstr("potlamp: the kernel reported 1 error and halted the board\n"));
  EXPECT_THAT(overflow.err, Not(HasSubstr("virtual time  1s"))) << "the run ends at the halt";
  EXPECT_THAT(overflow.out, Not(HasSubstr("went on")));

  // The control run: "none" matches no misuse, so the same firmware only makes its two 10 ms
  // delays, about 30 ms in ticks, and prints well within 100 ms. Without --summary, standard error
  // must stay empty.
  const ProgramResult clean = run_program(env, {"POTLAMP_MISUSE=none", POTLAMP_MISUSE_BIN, "--for", "100ms"});
  EXPECT_EQ(clean.exit_code, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
  EXPECT_THAT(clean.out, HasSubstr("went on"));
}

}  // namespace
