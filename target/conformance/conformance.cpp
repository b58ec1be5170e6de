// Kernel conformance program. A controller task runs one phase after the other: scheduling and
// task creation, delays, light-weight semaphores, event groups, a software-triggered interrupt,
// blocking inside critical sections, floating-point registers across preemption, formatted output.
//
// Tasks note what happens into an in-memory log; the controller prints the log only once every
// other task of the phase has blocked or ended. So what is printed depends on the kernel's
// scheduling alone, not on how long printing takes (instant under QEMU, 86.8 us per character
// on the simulated board).
#include "conformance.h"

#include <cstring>

#include "bsp.h"
#include "cpu/cortex_m4_registers.h"
#include "hw/reg.h"
#include "kernel_error.h"
#include "mqx.h"
#include "port.h"

// The board it runs on: a build for another board than the TWR-K64F120M names it (mps2-an386).
#ifndef POTLAMP_BOARD_NAME
#define POTLAMP_BOARD_NAME BSP_NAME
#endif

namespace {

enum TemplateIndex : _mqx_uint {
  kControl = 1,
  kHigh,
  kLow,
  kEqualA,
  kEqualB,
  kTimer,
  kSleeper,
  kSemWaiter10,
  kSemWaiter9,
  kSemLate,
  kEventWaiter,
  kUrgent,
  kFpWork,
  kFpPreempt,
  kCriticalHelper,
};

constexpr _mqx_uint kControlPriority = 12;

// ---- the log and the checks -------------------------------------------------------------

constexpr unsigned kMaxNotes = 32;
const char *notes[kMaxNotes];
unsigned note_count;
unsigned checks;
unsigned failures;

// Tasks and the interrupt handler note events; the critical section keeps notes whole.
void note(const char *what) {
  _int_disable();
  if (note_count < kMaxNotes) notes[note_count++] = what;
  _int_enable();
}

void expect(bool ok, const char *what) {
  ++checks;
  if (!ok) ++failures;
  printf("  %s %s\n", ok ? "ok  " : "FAIL", what);
}

// Prints the log of a phase and checks it against the expected sequence (space-separated).
void expect_notes(const char *phase, const char *expected) {
  printf("%s:", phase);
  char observed[256] = "";
  std::size_t used = 0;
  for (unsigned i = 0; i < note_count; ++i) {
    printf(" %s", notes[i]);
    std::size_t length = std::strlen(notes[i]);
    if (used + length + 2 > sizeof observed) break;
    if (used > 0) observed[used++] = ' ';
    std::memcpy(observed + used, notes[i], length + 1);
    used += length;
  }
  printf("\n");
  expect(std::strcmp(observed, expected) == 0, "events in the expected order");
  note_count = 0;
}

LWSEM_STRUCT phase_done;  // posted by a phase's tasks when they are finished

void wait_phase_done(unsigned tasks) {
  for (unsigned i = 0; i < tasks; ++i) _lwsem_wait(&phase_done);
}

// ---- scheduling and task creation -------------------------------------------------------

LWSEM_STRUCT sem_high;
LWSEM_STRUCT sem_equal;

void high_task(uint32_t) {
  note("high:run");
  _lwsem_wait(&sem_high);
  note("high:sem");
}

void low_task(uint32_t) {
  note("low:run");
  _lwsem_post(&phase_done);
}

void equal_a_task(uint32_t) {
  note("a:run");
  _lwsem_wait(&sem_equal);
  note("a:sem");
  _lwsem_post(&sem_equal);  // readies b, which must wait until a blocks or ends
  note("a:posted");
}

void equal_b_task(uint32_t) {
  note("b:run");
  _lwsem_wait(&sem_equal);
  note("b:sem");
}

void phase_scheduling() {
  printf("[scheduling]\n");
  _lwsem_create(&sem_high, 0);
  _lwsem_create(&sem_equal, 0);
  note("c:create-high");
  _task_id high = _task_create(0, kHigh, 0);
  note("c:high-created");
  _task_id low = _task_create(0, kLow, 0);
  note("c:low-created");
  _task_create(0, kEqualA, 0);
  _task_create(0, kEqualB, 0);
  note("c:equal-created");
  _lwsem_post(&sem_equal);
  note("c:posted");
  _lwsem_wait(&phase_done);  // only now may the less urgent task run
  note("c:low-done");
  _lwsem_post(&sem_high);
  note("c:end");
  expect_notes("scheduling",
               "c:create-high high:run c:high-created c:low-created a:run b:run c:equal-created "
               "a:sem a:posted b:sem c:posted low:run c:low-done high:sem c:end");
  expect(high != MQX_NULL_TASK_ID && low != MQX_NULL_TASK_ID && high != low,
         "task ids are distinct and not 0");
  expect(_task_create(0, 99, 0) == MQX_NULL_TASK_ID, "an index missing from the table creates nothing");
}

// ---- delays -----------------------------------------------------------------------------

constexpr uint32_t kDelayMs[] = {1, 5, 6, 10, 20, 100};
constexpr uint32_t kDelayTicks[] = {2, 2, 3, 3, 5, 21};  // the N-th tick after the call, at 200 Hz
constexpr unsigned kDelays = sizeof kDelayMs / sizeof kDelayMs[0];
uint32_t measured_ticks[kDelays];
uint32_t zero_delay_ticks;

void timer_task(uint32_t) {
  _time_delay(1);  // start right after a tick
  uint64_t start = _time_get_ticks();
  _time_delay(0);
  zero_delay_ticks = static_cast<uint32_t>(_time_get_ticks() - start);
  for (unsigned i = 0; i < kDelays; ++i) {
    start = _time_get_ticks();
    _time_delay(kDelayMs[i]);
    measured_ticks[i] = static_cast<uint32_t>(_time_get_ticks() - start);
  }
  _lwsem_post(&phase_done);
}

struct Sleeper {
  uint32_t ms;
  const char *name;
};
constexpr Sleeper kSleepers[] = {{20, "s20"}, {10, "s10a"}, {10, "s10b"}};

void sleeper_task(uint32_t which) {
  _time_delay(kSleepers[which].ms);
  note(kSleepers[which].name);
  _lwsem_post(&phase_done);
}

void phase_delays() {
  printf("[delays]\n");
  _task_create(0, kTimer, 0);
  wait_phase_done(1);
  printf("delays:");
  bool all = true;
  for (unsigned i = 0; i < kDelays; ++i) {
    printf(" %ums=%u", static_cast<unsigned>(kDelayMs[i]), static_cast<unsigned>(measured_ticks[i]));
    all = all && measured_ticks[i] == kDelayTicks[i];
  }
  printf(" ticks\n");
  expect(all, "each delay ends at the N-th tick after the call, N = floor((ms - 1) / 5) + 2");
  expect(zero_delay_ticks == 0, "a delay of 0 returns at once");

  _time_delay(1);
  for (uint32_t i = 0; i < 3; ++i) _task_create(0, kSleeper, i);
  wait_phase_done(3);
  expect_notes("wake order", "s10a s10b s20");
}

// ---- light-weight semaphores ------------------------------------------------------------

LWSEM_STRUCT sem;

void sem_waiter_task(uint32_t) {
  _lwsem_wait(&sem);
  note(_task_get_priority_of(_task_get_id()) == 9 ? "w9:got" : "w10:got");
}

void sem_late_task(uint32_t) {
  _lwsem_wait(&sem);
  note("late:got");
  _lwsem_post(&phase_done);
}

void phase_lwsem() {
  printf("[lwsem]\n");
  expect(_lwsem_create(&sem, 2) == MQX_OK, "create with a count of 2");
  expect(_lwsem_create(&sem, 2) == MQX_EINVAL, "creating it again gives MQX_EINVAL");
  bool first = _lwsem_poll(&sem);
  bool second = _lwsem_poll(&sem);
  bool third = _lwsem_poll(&sem);
  expect(first && second && !third, "two polls take the two units, a third finds none");
  LWSEM_STRUCT never_created = {};
  expect(!_lwsem_poll(&never_created), "poll of a semaphore never created fails");
  expect(_lwsem_wait(&never_created) == MQX_INVALID_LWSEM, "wait on it gives MQX_INVALID_LWSEM");
  expect(_lwsem_post(&never_created) == MQX_INVALID_LWSEM, "post to it gives MQX_INVALID_LWSEM");

  // Waiters are served first come, first served, whatever their priority.
  _task_create(0, kSemWaiter10, 0);
  _task_create(0, kSemWaiter9, 0);
  _lwsem_post(&sem);
  note("c:post1");
  _lwsem_post(&sem);
  note("c:post2");
  expect_notes("lwsem fifo", "w10:got c:post1 w9:got c:post2");

  // A post to a waiting task hands the unit straight to it, even before it runs.
  _task_create(0, kSemLate, 0);
  _time_delay(5);  // the less urgent task starts waiting
  _lwsem_post(&sem);
  bool polled = _lwsem_poll(&sem);
  note("c:posted");
  wait_phase_done(1);
  note("c:done");
  expect_notes("lwsem hand-off", "c:posted late:got c:done");
  expect(!polled, "the unit went to the waiter, not back to the count");
}

// ---- light-weight event groups ----------------------------------------------------------

LWEVENT_STRUCT auto_group;
LWEVENT_STRUCT manual_group;

struct EventWaiter {
  LWEVENT_STRUCT *group;
  _mqx_uint mask;
  bool all;
  const char *name;
};
const EventWaiter kEventWaiters[] = {
    {&auto_group, 0x1, true, "e1"},    {&auto_group, 0x1, true, "e2"},   {&auto_group, 0xC, true, "all"},
    {&auto_group, 0x30, false, "any"}, {&manual_group, 0x1, true, "m1"}, {&manual_group, 0x1, true, "m2"},
};

void event_waiter_task(uint32_t which) {
  const EventWaiter &w = kEventWaiters[which];
  _lwevent_wait_for(w.group, w.mask, w.all, nullptr);
  note(w.name);
}

void phase_lwevent() {
  printf("[lwevent]\n");
  expect(_lwevent_create(&auto_group, LWEVENT_AUTO_CLEAR) == MQX_OK, "create an auto-clear group");
  expect(_lwevent_create(&auto_group, LWEVENT_AUTO_CLEAR) == MQX_EINVAL,
         "creating it again gives MQX_EINVAL");
  _lwevent_create(&manual_group, 0);

  _task_create(0, kEventWaiter, 0);
  _task_create(0, kEventWaiter, 1);
  _lwevent_set(&auto_group, 0x1);  // releases the first waiter only: it takes the bit
  note("c:set1");
  _lwevent_set(&auto_group, 0x1);
  note("c:set1-again");
  _task_create(0, kEventWaiter, 2);
  _lwevent_set(&auto_group, 0x4);
  note("c:set4");
  _lwevent_set(&auto_group, 0x8);
  note("c:set8");
  _task_create(0, kEventWaiter, 3);
  _lwevent_set(&auto_group, 0x10);
  note("c:set10");
  _task_create(0, kEventWaiter, 4);
  _task_create(0, kEventWaiter, 5);
  _lwevent_set(&manual_group, 0x1);  // releases both, in the order they began to wait
  note("c:set-manual");
  expect_notes("lwevent", "e1 c:set1 e2 c:set1-again c:set4 all c:set8 any c:set10 m1 m2 c:set-manual");
  expect(auto_group.VALUE == 0, "auto-clear: the released waiters took their bits");

  _lwevent_set(&auto_group, 0x2);  // releases nobody: stays set
  expect(auto_group.VALUE == 0x2, "a bit that releases nobody stays set");
  _lwevent_wait_for(&auto_group, 0x2, true, nullptr);
  expect(auto_group.VALUE == 0, "a wait that is already satisfied returns at once and clears its bits");
  expect(manual_group.VALUE == 0x1, "without auto-clear the bit stays set after the release");
  _lwevent_clear(&manual_group, 0x1);
  expect(manual_group.VALUE == 0, "clear clears it");
}

// ---- a software-triggered interrupt -----------------------------------------------------

// IRQ 0: its device (DMA channel 0 on the K64, the UART0 receiver on the mps2) never requests
// it in either build, so only the program's own trigger pends it.
constexpr _mqx_uint kSoftIrq = 0;
constexpr _mqx_uint kSoftVector = potlamp::cortex_m4::FIRST_IRQ_VECTOR + kSoftIrq;
constexpr _mqx_uint kSoftLevel = 3;

LWSEM_STRUCT isr_sem;
_mqx_uint isr_wait_result;
_task_id isr_create_result;
void *isr_data_seen;

void soft_isr(void *data) {
  note("isr");
  isr_data_seen = data;
  isr_wait_result = _lwsem_wait(&isr_sem);  // a handler cannot block
  isr_create_result = _task_create(0, kUrgent, 0);
  _lwsem_post(static_cast<LWSEM_STRUCT *>(data));
}

void urgent_task(uint32_t) {
  for (;;) {
    _lwsem_wait(&isr_sem);
    note("urgent:woke");
  }
}

void trigger_soft_irq() {
  potlamp::hw::write32(potlamp::cortex_m4::NVIC_ISPR, 1u << kSoftIrq);
#if defined(__arm__)
  // The pended interrupt is taken before the next instruction unless something masks it.
  __asm volatile("dsb\n\tisb" : : : "memory");
#endif
}

void phase_interrupt() {
  printf("[interrupt]\n");
  _lwsem_create(&isr_sem, 0);
  _task_create(0, kUrgent, 0);
  INT_ISR_FPTR previous = _int_install_isr(kSoftVector, soft_isr, &isr_sem);
  expect(previous == _int_get_default_isr(), "installing returns the default handler it replaces");
  expect(_nvic_int_init(kSoftVector, 8, TRUE) == MQX_INVALID_PARAMETER, "level 8 is refused");
  expect(_nvic_int_init(kSoftVector, kSoftLevel, TRUE) == MQX_OK, "level 3 is accepted");

  const std::uint32_t errors_before = potlamp::kernel::errors_reported();
  trigger_soft_irq();
  note("c:after-trigger");
  _int_disable();
  trigger_soft_irq();
  note("c:in-critical");
  _int_enable();
  note("c:after-enable");
  expect_notes("interrupt", "isr urgent:woke c:after-trigger c:in-critical isr urgent:woke c:after-enable");
  expect(isr_data_seen == &isr_sem, "the handler gets its data pointer");
  expect(isr_wait_result == MQX_CANNOT_CALL_FUNCTION_FROM_ISR, "a wait from a handler is refused");
  expect(isr_create_result == MQX_NULL_TASK_ID, "a task creation from a handler is refused");
  expect(potlamp::kernel::errors_reported() - errors_before == 4,
         "each refusal went to the kernel's error hook");
  _nvic_int_init(kSoftVector, kSoftLevel, FALSE);
}

// ---- a handler above the kernel's levels ------------------------------------------------

constexpr _mqx_uint kUnmaskedLevel = 1;
_mqx_uint unmasked_post_result;

void unmasked_isr(void *data) {
  unmasked_post_result = _lwsem_post(static_cast<LWSEM_STRUCT *>(data));
}

void phase_unmasked_handler() {
  printf("[unmasked handler]\n");
  LWSEM_STRUCT *sem_ptr = &isr_sem;
  const _mqx_int count = sem_ptr->VALUE;
  const std::uint32_t errors_before = potlamp::kernel::errors_reported();
  _int_install_isr(kSoftVector, unmasked_isr, sem_ptr);
  _nvic_int_init(kSoftVector, kUnmaskedLevel, TRUE);
  _int_disable();
  trigger_soft_irq();  // level 1 is not masked: the handler runs inside the critical section
  _int_enable();
  _nvic_int_init(kSoftVector, kSoftLevel, FALSE);
  expect(unmasked_post_result == MQX_CANNOT_CALL_FUNCTION_FROM_ISR && sem_ptr->VALUE == count,
         "a post from a level-1 handler is refused and changes nothing");
  expect(potlamp::kernel::errors_reported() - errors_before == 1,
         "the refusal went to the kernel's error hook");
}

// ---- critical sections belong to their task ---------------------------------------------

LWSEM_STRUCT critical_sem;

void critical_isr(void *) {
  note("isr");
}

void critical_helper_task(uint32_t) {
  note("helper:run");
  _time_delay(10);  // ticks go on: this task runs with a depth of its own
  note("helper:woke");
  _lwsem_post(&critical_sem);
  _lwsem_post(&phase_done);
}

void phase_critical_sections() {
  printf("[critical sections]\n");
  _lwsem_create(&critical_sem, 0);
  _int_install_isr(kSoftVector, critical_isr, nullptr);
  _nvic_int_init(kSoftVector, kSoftLevel, TRUE);
  _task_create(0, kCriticalHelper, 0);  // less urgent: runs only while the controller is blocked

  _int_disable();
  _int_disable();
  note("c:wait");
  _mqx_uint result = _lwsem_wait(&critical_sem);
  note("c:got");
  trigger_soft_irq();
  note("c:pended");
  _int_enable();
  note("c:enabled-once");
  _int_enable();
  note("c:enabled");
  expect_notes("critical sections",
               "c:wait helper:run helper:woke c:got c:pended c:enabled-once isr c:enabled");
  expect(result == MQX_OK && critical_sem.VALUE == 0,
         "a wait inside a critical section blocks until the post");

  _int_disable();
  uint64_t start = _time_get_ticks();
  _time_delay(100);
  uint32_t ticks = static_cast<uint32_t>(_time_get_ticks() - start);
  _int_enable();
  wait_phase_done(1);
  printf("critical sections: a 100 ms delay inside one took %u ticks\n", static_cast<unsigned>(ticks));
  expect(ticks == 21, "a delay inside a critical section waits its ticks");
  _nvic_int_init(kSoftVector, kSoftLevel, FALSE);
}

// ---- floating-point registers across preemption -----------------------------------------

constexpr uint32_t kPreemptions = 3;
volatile uint32_t fp_preempt_runs;
bool fp_registers_kept;

#if defined(__arm__)
// The working task holds a known value in every FP register and in FPSCR while a more urgent
// task, woken by the tick, preempts it and overwrites them all. A switch that loses s16-s31 or
// the lazily stacked s0-s15/FPSCR shows as a changed value.
uint32_t fp_expected[33];
uint32_t fp_observed[33];
uint32_t fp_clobber[33];

void fill_pattern(uint32_t *words, uint32_t seed) {
  for (unsigned i = 0; i < 32; ++i) words[i] = seed + 0x01010101u * i;
  words[32] = seed & 0x00C00000u;  // FPSCR: a rounding mode only
}

void hold_fp_registers_until_preempted() {
  fill_pattern(fp_expected, 0x3F800000u);
  __asm volatile(
      "vldmia %[in], {s0-s15}\n\t"
      "add r2, %[in], #64\n\t"
      "vldmia r2, {s16-s31}\n\t"
      "ldr r2, [%[in], #128]\n\t"
      "vmsr fpscr, r2\n"
      "1:\n\t"
      "ldr r2, [%[runs]]\n\t"
      "cmp r2, %[target]\n\t"
      "blo 1b\n\t"
      "vstmia %[out], {s0-s15}\n\t"
      "add r2, %[out], #64\n\t"
      "vstmia r2, {s16-s31}\n\t"
      "vmrs r2, fpscr\n\t"
      "str r2, [%[out], #128]\n\t"
      "movs r2, #0\n\t"
      "vmsr fpscr, r2\n\t"
      :
      :
      [in] "r"(fp_expected), [out] "r"(fp_observed), [runs] "r"(&fp_preempt_runs), [target] "r"(kPreemptions)
      : "r2", "cc", "memory", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12",
        "s13", "s14", "s15", "s16", "s17", "s18", "s19", "s20", "s21", "s22", "s23", "s24", "s25", "s26",
        "s27", "s28", "s29", "s30", "s31");
  fp_registers_kept = std::memcmp(fp_expected, fp_observed, sizeof fp_expected) == 0;
}

void clobber_fp_registers(uint32_t run) {
  fill_pattern(fp_clobber, 0x40490FDBu + run);
  fp_clobber[32] = 0;
  __asm volatile(
      "vldmia %[in], {s0-s15}\n\t"
      "add r2, %[in], #64\n\t"
      "vldmia r2, {s16-s31}\n\t"
      "ldr r2, [%[in], #128]\n\t"
      "vmsr fpscr, r2\n\t"
      :
      : [in] "r"(fp_clobber)
      : "r2", "memory", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12",
        "s13", "s14", "s15", "s16", "s17", "s18", "s19", "s20", "s21", "s22", "s23", "s24", "s25", "s26",
        "s27", "s28", "s29", "s30", "s31");
}
#else
// On the host the same tasks run with plain floating-point variables; the registers belong to
// the host's own context switch.
void hold_fp_registers_until_preempted() {
  volatile float value = 1.5f;
  while (fp_preempt_runs < kPreemptions) potlamp::port::spin();
  fp_registers_kept = value == 1.5f;
}

void clobber_fp_registers(uint32_t run) {
  volatile float value = 3.25f * static_cast<float>(run);
  (void)value;
}
#endif

void fp_work_task(uint32_t) {
  hold_fp_registers_until_preempted();
  _lwsem_post(&phase_done);
}

void fp_preempt_task(uint32_t) {
  for (uint32_t run = 0; run < kPreemptions; ++run) {
    _time_delay(5);
    clobber_fp_registers(run);
    fp_preempt_runs = fp_preempt_runs + 1;
  }
  _lwsem_post(&phase_done);
}

void phase_floating_point() {
  printf("[floating point]\n");
  _task_create(0, kFpPreempt, 0);
  _task_create(0, kFpWork, 0);
  wait_phase_done(2);
  printf("floating point: %u preemptions\n", static_cast<unsigned>(fp_preempt_runs));
  expect(fp_registers_kept, "a preempted task keeps its FP registers and FPSCR");
}

// ---- formatted output -------------------------------------------------------------------

void phase_printf() {
  printf("[printf]\n");
  printf("printf: [%5d] [%-5d] [%05u] [%x] [%08X] [%s] [%-6s] [%c] [%%] [%3d] [%u] [%i]\n", -42, 42, 42u,
         0xce4u, 0xBEEFu, "str", "ab", 'z', 5, 4000000000u, -2147483647 - 1);
  // Doubles go through the board's soft double arithmetic: the digits must still be the host's.
  printf("printf: [%f] [%.2f] [%10.3e] [%g] [%g] [%.0f] [%a] [%zu] [%d]\n", 3.14159, -2.678, 123456.789, 1e-5,
         100000.0, 2.5, 1.0, sizeof(std::uint32_t), 7);
}

// ---- the controller ---------------------------------------------------------------------

void control_task(uint32_t) {
  printf("conformance: %s\n", POTLAMP_BOARD_NAME);
  _lwsem_create(&phase_done, 0);
  phase_scheduling();
  phase_delays();
  phase_lwsem();
  phase_lwevent();
  phase_interrupt();
  phase_unmasked_handler();
  phase_critical_sections();
  phase_floating_point();
  phase_printf();
  printf("conformance: %u checks, %u failed\n", checks, failures);
  potlamp::conformance::finish(failures == 0);
}

}  // namespace

extern "C" const TASK_TEMPLATE_STRUCT MQX_template_list[] = {
    {kControl, control_task, 2048, kControlPriority, "control", MQX_AUTO_START_TASK, 0, 0},
    {kHigh, high_task, 1024, 9, "high", 0, 0, 0},
    {kLow, low_task, 1024, 13, "low", 0, 0, 0},
    {kEqualA, equal_a_task, 1024, 11, "equal_a", 0, 0, 0},
    {kEqualB, equal_b_task, 1024, 11, "equal_b", 0, 0, 0},
    {kTimer, timer_task, 1024, 10, "timer", 0, 0, 0},
    {kSleeper, sleeper_task, 1024, 10, "sleeper", 0, 0, 0},
    {kSemWaiter10, sem_waiter_task, 1024, 10, "sem_waiter10", 0, 0, 0},
    {kSemWaiter9, sem_waiter_task, 1024, 9, "sem_waiter9", 0, 0, 0},
    {kSemLate, sem_late_task, 1024, 13, "sem_late", 0, 0, 0},
    {kEventWaiter, event_waiter_task, 1024, 10, "event_waiter", 0, 0, 0},
    {kUrgent, urgent_task, 1024, 8, "urgent", 0, 0, 0},
    {kFpWork, fp_work_task, 1024, 11, "fp_work", MQX_FLOATING_POINT_TASK, 0, 0},
    {kFpPreempt, fp_preempt_task, 1024, 9, "fp_preempt", MQX_FLOATING_POINT_TASK, 0, 0},
    {kCriticalHelper, critical_helper_task, 1024, 13, "critical_helper", 0, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};
