// One falling edge in each state of push_button_task, landing as the task's state table says:
// whether the handler finds the hand-off semaphore free, whether a scan is running, and what
// follows (scans and confirmed presses). Edges that must land inside a step without virtual time
// (the wake-up, a sampling step, the end of a scan) are made at the task's own platform calls:
// a register access, a task switch, or the read of the button pin.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>

#include "k64/registers.h"
#include "support/firmware_watch.h"
#include "support/in_child.h"

namespace {

using potlamp::sim::Board;
using potlamp::sim::kMillisecond;
using potlamp::sim::kSecond;
using potlamp::sim::Nanoseconds;
using potlamp::sim::PinDrive;
using namespace potlamp::test;

constexpr std::uint32_t kButtonPdir = potlamp::k64::GPIO_BASE[2] + potlamp::k64::GPIO_PDIR;
constexpr std::uint32_t kLedPtor = potlamp::k64::GPIO_BASE[4] + potlamp::k64::GPIO_PTOR;
constexpr std::uint32_t kButtonPcr = potlamp::k64::PORT_PCR(2, 6);
constexpr std::uint32_t kNvicIserPortC = 0xE000E100u + 4 * ((kPortCException - 16) / 32);

// Where the test edge is made.
enum class At {
  time,                // at 3 s, from the board's event queue (the press's scan is over)
  setup_arming,        // the write that arms the pin's interrupt (set-up step 6), just before it
  setup_nvic_enable,   // the write that enables the button interrupt in the NVIC (set-up step 7)
  wake_up,             // push_button_task switched in from its wait, before it raises is_scanning
  sample_read,         // push_button_task reads the pin for the sample numbered `sample`
  after_sample_delay,  // push_button_task switches away into its delay after sample `sample`
  led_toggle,          // LED_toggle's first write, while the task acts on a confirmed press
};

struct Row {
  const char *state;
  At at;
  int sample;           // for sample_read and after_sample_delay
  bool long_press;      // the press at 2.5 s: held 1 s, or a 1 ms glitch (a rejected scan)
  bool fail_install;    // set-up step 5 fails
  bool handled;         // the handler runs for the test edge
  bool semaphore_free;  // ... and finds lwsem_push_button free
  bool scanning;        // ... and is_scanning TRUE
  std::size_t scans;
  std::uint64_t confirmed;
};

constexpr Nanoseconds kPressAt = 2500 * kMillisecond;

void PrintTo(const Row &row, std::ostream *os) {
  *os << row.state;
}

// The test's edge: a falling edge now that leaves the pin driven as the press drives it.
void falling_edge_now(const Row &row) {
  Board &board = Board::instance();
  const Nanoseconds now = board.now();
  const bool held = now >= kPressAt && now < kPressAt + (row.long_press ? kSecond : kMillisecond);
  board.drive_button(held ? PinDrive::release : PinDrive::low);
  board.drive_button(held ? PinDrive::low : PinDrive::release);
}

class EdgeInjector final : public potlamp::sim::Observer {
 public:
  EdgeInjector(const Row &row, const SchedulerView &view) : row_(row), view_(view) {}

  bool watches_processor() const override { return true; }
  void task_switch(Nanoseconds, std::uint32_t, const char *) override {
    if (row_.at == At::wake_up && view_.running_is("push_button_task") &&
        Board::instance().now() > 2 * kSecond && !SW2_Debounce.is_scanning) {
      inject();
    }
    if (row_.at == At::after_sample_delay && view_.previous_was("push_button_task") &&
        SW2_Debounce.is_scanning && SW2_Debounce.count == row_.sample) {
      inject();
    }
  }
  // Called before the write takes effect.
  bool watches_registers() const override { return true; }
  void register_write(Nanoseconds, std::uint32_t address, std::uint32_t value, unsigned) override {
    if (!view_.running_is("push_button_task")) return;
    if ((row_.at == At::setup_arming && address == kButtonPcr &&
         (value & potlamp::k64::PORT_PCR_IRQC_MASK) != 0) ||
        (row_.at == At::setup_nvic_enable && address == kNvicIserPortC) ||
        (row_.at == At::led_toggle && address == kLedPtor)) {
      inject();
    }
  }
  void interrupt(Nanoseconds, unsigned exception, bool entered) override {
    // Only the handler of the test's edge, which comes at the same instant.
    if (!entered || exception != kPortCException || !pending_ || Board::instance().now() != injected_ns_)
      return;
    pending_ = false;
    handled = true;
    semaphore_free = lwsem_push_button.VALUE > 0;
    scanning = SW2_Debounce.is_scanning;
  }
  // Called before the read takes effect, so the edge is what the sample reads.
  void register_read(Nanoseconds, std::uint32_t address, unsigned) override {
    if (row_.at == At::sample_read && address == kButtonPdir && view_.running_is("push_button_task") &&
        SW2_Debounce.count == row_.sample) {
      inject();
    }
  }
  void inject() {
    if (done_) return;
    done_ = pending_ = true;
    injected_ns_ = Board::instance().now();
    falling_edge_now(row_);
  }

  bool handled = false;
  bool semaphore_free = false;
  bool scanning = false;

 private:
  const Row &row_;
  const SchedulerView &view_;
  bool done_ = false;
  bool pending_ = false;
  Nanoseconds injected_ns_ = 0;
};

class EdgeStateTest : public ::testing::TestWithParam<Row> {};

TEST_P(EdgeStateTest, LandsAsTheStateTableSays) {
  const Row row = GetParam();
  EXPECT_IN_CHILD([&] {
    SchedulerView view;
    ScanLog scans(view);
    EdgeInjector injector(row, view);
    Board &board = Board::instance();
    board.reset();
    board.add_observer(&view);
    board.add_observer(&scans);
    board.add_observer(&injector);
    if (row.fail_install) board.faults().add({potlamp::fault::Op::int_install_isr, 1, false, std::nullopt});
    board.boot();

    board.press(kPressAt, row.long_press ? kSecond : kMillisecond);
    if (row.at == At::time) board.at(3 * kSecond, [&] { injector.inject(); });
    board.run_until(5 * kSecond);

    EXPECT_EQ(injector.handled, row.handled);
    if (row.handled) {
      EXPECT_EQ(injector.semaphore_free, row.semaphore_free);
      EXPECT_EQ(injector.scanning, row.scanning);
    }
    EXPECT_EQ(scans.scans.size(), row.scans);
    EXPECT_EQ(scans.confirmed(), row.confirmed);
  });
}

// Rows: the state, where the edge is made, the base press, and what the handler finds and what follows.
INSTANTIATE_TEST_SUITE_P(
    PushButtonTask, EdgeStateTest,
    ::testing::Values(
        // Set-up before step 7: the interrupt is not armed, nothing happens; the press then scans.
        Row{"SettingUp", At::setup_arming, 0, false, false, false, false, false, 1, 0},
        // Right after step 7: the bit is set and the first wait returns at once: one scan more.
        Row{"ArmedBeforeFirstWait", At::setup_nvic_enable, 0, false, false, true, true, false, 2, 0},
        // Waiting for a press, after a glitch's scan: the handler sets the bit, the task scans.
        Row{"WaitingForAPress", At::time, 0, false, false, true, true, false, 2, 0},
        Row{"WokenBeforeIsScanning", At::wake_up, 0, false, false, true, true, false, 1, 0},
        Row{"SamplingStep", At::sample_read, 5, true, false, true, false, true, 1, 1},
        Row{"BetweenSamples", At::after_sample_delay, 5, true, false, true, true, true, 1, 1},
        Row{"ActingOnAConfirmedPress", At::led_toggle, 0, true, false, true, false, true, 1, 1},
        // The deciding (10th high) sample of a rejected scan: the handler finds the semaphore
        // held, and once the scan has ended the edge has started nothing. (On the host the
        // handler cannot come between the reset of the record and the give: the port takes
        // interrupts at register accesses and at the end of critical sections, and there is
        // neither in between.)
        Row{"EndingTheScan", At::sample_read, 11, false, false, true, false, true, 1, 0},
        Row{"BlockedAfterAFailedSetUp", At::time, 0, false, true, false, false, false, 0, 0}),
    [](const auto &info) { return std::string(info.param.state); });

}  // namespace
