// The LWGPIO driver on the simulated board's PORT and GPIO registers: the writes each operation
// makes, what it leaves alone, pull resistors, pin interrupts and the FALSE cases.
#include "lwgpio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "bsp.h"
#include "driver_task.h"
#include "hw/reg.h"
#include "k64/interrupts.h"
#include "k64/registers.h"
#include "sim/k64/gpio_model.h"

using namespace potlamp;
using namespace potlamp::testing;
namespace k = potlamp::k64;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Runs the LWGPIO calls inside a task on a simulated board and compares the register writes, pin
// levels and LED states they cause with exact expected values. A test hands its body to boot_task,
// attaches observers and schedules button presses on the returned board, then calls run_body,
// which advances simulated time and checks that the body finished. Observers go on between the two
// steps so that they are in place when the body runs. WriteRecorder captures the writes made
// during one callback, while PinRecorder keeps timed level changes. Recorders are static so that
// bodies without captures can reach them.
constexpr sim::Nanoseconds ms = sim::kMillisecond;
// Port indices count from A = 0 and serve as subscripts of GPIO_BASE and PORT_BASE.
constexpr unsigned kPortB = 1, kPortC = 2, kPortE = 4;
constexpr std::uint32_t kMux1 = 1u << k::PORT_PCR_MUX_SHIFT;
// PE switches the pull resistor on and PS picks its direction, so a pull-up needs both bits; PE
// with PS clear is a pull-down.
constexpr std::uint32_t kPullUp = k::PORT_PCR_PE | k::PORT_PCR_PS;

std::uint32_t gpio(unsigned port, std::uint32_t offset) {
  return k::GPIO_BASE[port] + offset;
}

struct PinChange {
  unsigned port, pin;
  bool level;
  sim::Nanoseconds t;
  // Equality includes the timestamp, so a matcher on a PinChange checks when the pin moved as well
  // as where to.
  bool operator==(const PinChange &) const = default;
};

// Collects level changes in the order they are reported, for all ports and pins; callers filter or
// clear the list themselves.
struct PinRecorder : sim::Observer {
  void pin(sim::Nanoseconds t, unsigned port, unsigned pin, bool level) override {
    if (armed) changes.push_back({port, pin, level, t});
  }
  // A recorded change to low is by definition a falling edge, so the level after the change is
  // enough and no previous level is kept.
  std::vector<sim::Nanoseconds> falling_edges(unsigned port, unsigned pin) const {
    std::vector<sim::Nanoseconds> out;
    for (const PinChange &c : changes) {
      if (c.port == port && c.pin == pin && !c.level) out.push_back(c.t);
    }
    return out;
  }
  // A body can clear this to end the recording at a chosen moment, leaving later pin activity out
  // of the comparison.
  bool armed = true;
  std::vector<PinChange> changes;
};

// Without the final check, a body that was never reached or was still blocked at the deadline
// would skip its expectations and the test would pass. A body that sleeps past 50 ms needs a later
// limit.
void run_body(sim::Board &board, sim::Nanoseconds until = 50 * ms) {
  board.run_until(until);
  EXPECT_TRUE(task_body_done());
}

TEST(Lwgpio, ToggleIsOneWriteOfThePinMaskToPtorAndNoOtherPinOfThePortChanges) {
  static WriteRecorder writes;
  static PinRecorder pins;
  sim::Board &board = boot_task([] {
    static LWGPIO_STRUCT led[4], other;
    const LWGPIO_PIN_ID ids[4] = {BSP_LED1, BSP_LED2, BSP_LED3, BSP_LED4};
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(lwgpio_init(&led[i], ids[i], LWGPIO_DIR_OUTPUT, LWGPIO_VALUE_NOCHANGE));
      lwgpio_set_functionality(&led[i], 1);
    }
    // A high output on the same port is the bystander: a toggle that rewrote the whole port could
    // disturb it, and its bit shows up in the PDOR check at the end.
    ASSERT_TRUE(lwgpio_init(&other, LWGPIO_PORT_E | LWGPIO_PIN(10), LWGPIO_DIR_OUTPUT, LWGPIO_VALUE_HIGH));
    lwgpio_set_functionality(&other, 1);

    // Drops the changes made during set-up, so the list below holds just what the toggle caused.
    pins.changes.clear();
    EXPECT_THAT(writes.during([] { lwgpio_toggle_value(&led[0]); }),
                ElementsAre(RegisterWrite{gpio(kPortE, k::GPIO_PTOR), 1u << 6}));
    EXPECT_THAT(pins.changes, ElementsAre(PinChange{kPortE, 6, true, sim::Board::instance().now()}));
    // The LEDs light when their pin is low: the toggle drove pin 6 high, so green goes dark while
    // orange, still low, stays lit.
    EXPECT_FALSE(sim::Board::instance().led_lit(sim::Led::green));
    EXPECT_TRUE(sim::Board::instance().led_lit(sim::Led::orange));

    lwgpio_toggle_value(&led[0]);  // a second toggle restores the pin
    EXPECT_TRUE(sim::Board::instance().led_lit(sim::Led::green));
    // Pin 6 is back to 0 and the other LED latches were never raised, which leaves bit 10 alone:
    // 0x400.
    EXPECT_EQ(hw::read32(gpio(kPortE, k::GPIO_PDOR)), 1u << 10);
  });
  board.add_observer(&writes);
  board.add_observer(&pins);
  run_body(board);
}

struct InitCase {
  const char *what;
  LWGPIO_VALUE value;
  LWGPIO_DIR dir;
  // Direction bit of the pin before the call; true lets the input case prove that the bit is
  // really cleared.
  bool was_output;
  std::vector<RegisterWrite> writes;
};

// The latch must be written first: once the direction bit is set the pin drives whatever the latch
// holds, so the reverse order could put out a brief wrong level. The lists are compared whole and
// in order, so an extra pin control write would also fail.
TEST(Lwgpio, InitSetsTheLatchBeforeTheDirectionAndNeverWritesThePinControl) {
  static WriteRecorder writes;
  sim::Board &board = boot_task([] {
    constexpr std::uint32_t pin = 1u << 5, neighbour = 1u << 10;  // port B pins 5 and 10
    const std::uint32_t psor = gpio(kPortB, k::GPIO_PSOR), pcor = gpio(kPortB, k::GPIO_PCOR);
    const std::uint32_t pddr = gpio(kPortB, k::GPIO_PDDR);
    // PDDR has no set or clear register here, so the expected value carries the neighbour's bit
    // along: 0x20 for pin 5 and 0x400 for pin 10 give 0x420 for an output, and 0x400 once pin 5
    // becomes an input. NOCHANGE for value or direction means that its write is absent.
    const InitCase cases[] = {
        {"high, output", LWGPIO_VALUE_HIGH, LWGPIO_DIR_OUTPUT, false, {{psor, pin}, {pddr, neighbour | pin}}},
        {"low, output", LWGPIO_VALUE_LOW, LWGPIO_DIR_OUTPUT, false, {{pcor, pin}, {pddr, neighbour | pin}}},
        {"no change, output", LWGPIO_VALUE_NOCHANGE, LWGPIO_DIR_OUTPUT, false, {{pddr, neighbour | pin}}},
        {"no change, input", LWGPIO_VALUE_NOCHANGE, LWGPIO_DIR_INPUT, true, {{pddr, neighbour}}},
        {"high, direction unchanged", LWGPIO_VALUE_HIGH, LWGPIO_DIR_NOCHANGE, false, {{psor, pin}}},
    };
    for (const InitCase &c : cases) {
      SCOPED_TRACE(c.what);
      // Sets the starting direction before the recorded callback begins, so this write is not part
      // of the expected list.
      hw::write32(pddr, neighbour | (c.was_output ? pin : 0u));
      LWGPIO_STRUCT handle{};
      bool ok = false;
      EXPECT_THAT(writes.during([&] { ok = lwgpio_init(&handle, LWGPIO_PORT_B | 5u, c.dir, c.value); }),
                  ElementsAreArray(c.writes));
      EXPECT_TRUE(ok);
    }
  });
  board.add_observer(&writes);
  run_body(board);
}

TEST(Lwgpio, SetUpOfAPinWhoseLatchIsHighKeepsItHighAndItsLedDark) {
  sim::Board &board = boot_task([] {
    static LWGPIO_STRUCT orange, green;
    // Raises the latch of pin 7 before the driver sees the pin. Green's latch is left low as the
    // contrast, so its LED must light after the same calls.
    hw::write32(gpio(kPortE, k::GPIO_PSOR), 1u << 7);
    for (LWGPIO_STRUCT *h : {&orange, &green}) {
      ASSERT_TRUE(
          lwgpio_init(h, h == &orange ? BSP_LED2 : BSP_LED1, LWGPIO_DIR_OUTPUT, LWGPIO_VALUE_NOCHANGE));
      lwgpio_set_functionality(h, 1);
    }
  });
  run_body(board);
  EXPECT_TRUE(board.pin_level(kPortE, 7));
  EXPECT_FALSE(board.led_lit(sim::Led::orange));
  EXPECT_TRUE(board.led_lit(sim::Led::green));
}

struct PcrCase {
  const char *what;
  void (*op)(LWGPIO_STRUCT_PTR);
  std::uint32_t pcr_after;  // without ISF, which stays pending in every case
};

// ISF is cleared by writing 1 to it, so a plain read-modify-write of the pin control register
// would write a pending flag back and lose the interrupt. Each operation runs with the flag
// pending, and the whole register is compared afterwards.
TEST(Lwgpio, PinControlUpdatesChangeOnlyTheirFieldAndLeaveAPendingFlagPending) {
  sim::Board &board = boot_task([] {
    constexpr unsigned kPin = 2;
    const std::uint32_t pcr = k::PORT_PCR(kPortB, kPin);
    constexpr std::uint32_t falling = k::IRQC_FALLING << k::PORT_PCR_IRQC_SHIFT;
    // Starts with the fields under test set, and with mux 3 rather than 1, so that each case has
    // something to change and a field cleared by mistake is noticed.
    constexpr std::uint32_t start = (3u << k::PORT_PCR_MUX_SHIFT) | kPullUp | k::PORT_PCR_DSE | falling;
    const PcrCase cases[] = {
        {"set_functionality", [](LWGPIO_STRUCT_PTR h) { lwgpio_set_functionality(h, 1); },
         kMux1 | kPullUp | k::PORT_PCR_DSE | falling},
        {"pull-down",
         [](LWGPIO_STRUCT_PTR h) { lwgpio_set_attribute(h, LWGPIO_ATTR_PULL_DOWN, LWGPIO_AVAL_ENABLE); },
         start & ~k::PORT_PCR_PS},
        {"pull-up off",
         [](LWGPIO_STRUCT_PTR h) { lwgpio_set_attribute(h, LWGPIO_ATTR_PULL_UP, LWGPIO_AVAL_DISABLE); },
         start & ~k::PORT_PCR_PE},
        {"drive strength off",
         [](LWGPIO_STRUCT_PTR h) {
           lwgpio_set_attribute(h, LWGPIO_ATTR_DRIVE_STRENGTH, LWGPIO_AVAL_DISABLE);
         },
         start & ~k::PORT_PCR_DSE},
        {"interrupt disabled", [](LWGPIO_STRUCT_PTR h) { lwgpio_int_enable(h, false); }, start & ~falling},
        {"rising edge armed",
         [](LWGPIO_STRUCT_PTR h) {
           lwgpio_int_init(h, LWGPIO_INT_MODE_RISING);
           lwgpio_int_enable(h, true);
         },
         (start & ~falling) | (k::IRQC_RISING << k::PORT_PCR_IRQC_SHIFT)},
        {"either edge armed",
         [](LWGPIO_STRUCT_PTR h) {
           // OR-ing two values of the C enum gives an integer in C++, hence the cast back.
           lwgpio_int_init(h, static_cast<LWGPIO_INT_MODE>(LWGPIO_INT_MODE_RISING | LWGPIO_INT_MODE_FALLING));
           lwgpio_int_enable(h, true);
         },
         (start & ~falling) | (k::IRQC_EITHER << k::PORT_PCR_IRQC_SHIFT)},
    };
    LWGPIO_STRUCT handle{};
    ASSERT_TRUE(lwgpio_init(&handle, LWGPIO_PORT_B | kPin, LWGPIO_DIR_INPUT, LWGPIO_VALUE_NOCHANGE));
    for (const PcrCase &c : cases) {
      SCOPED_TRACE(c.what);
      // Clears the flag left by the previous case, which the final comparison requires to be still
      // pending.
      hw::write32(k::PORT_BASE[kPortB] + k::PORT_ISFR, 1u << kPin);
      // Comes before the pin is moved: the flag needs falling-edge detection armed, and the
      // released pin needs the pull-up to go high first. It also undoes the previous case's
      // change.
      hw::write32(pcr, start);
      sim::gpio_model().drive(kPortB, kPin, sim::PinDrive::release);
      sim::gpio_model().drive(kPortB, kPin, sim::PinDrive::low);  // falling edge: ISF pending
      ASSERT_TRUE(lwgpio_int_get_flag(&handle));
      c.op(&handle);
      EXPECT_EQ(hw::read32(pcr), c.pcr_after | k::PORT_PCR_ISF);
    }
  });
  run_body(board);
}

// Setting the mode stores it in the handle and makes no register write; lwgpio_int_enable then
// arms the pin with it. Two pins of one port are pending together, to show that clearing one
// spares the other.
TEST(Lwgpio, InterruptModeIsOnlyRecordedAndClearingWritesThePinsBitToIsfr) {
  static WriteRecorder writes;
  sim::Board &board = boot_task([] {
    constexpr unsigned kPins[2] = {2, 3};
    LWGPIO_STRUCT handle[2]{};
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(lwgpio_init(&handle[i], LWGPIO_PORT_B | kPins[i], LWGPIO_DIR_INPUT, LWGPIO_VALUE_NOCHANGE));
      lwgpio_set_functionality(&handle[i], 1);
      // The pull-up holds the undriven pin high, so driving it low later is a real falling edge.
      ASSERT_TRUE(lwgpio_set_attribute(&handle[i], LWGPIO_ATTR_PULL_UP, LWGPIO_AVAL_ENABLE));
      EXPECT_THAT(writes.during([&] { EXPECT_TRUE(lwgpio_int_init(&handle[i], LWGPIO_INT_MODE_FALLING)); }),
                  ElementsAre());
      lwgpio_int_enable(&handle[i], true);
      sim::gpio_model().drive(kPortB, kPins[i], sim::PinDrive::low);
      EXPECT_TRUE(lwgpio_int_get_flag(&handle[i]));
    }
    // Writing 1 clears a flag in ISFR, so the value must be the pin's mask alone, here 4. Reading
    // the register and writing it back with both flags pending would write 0xC and clear pin 3
    // too.
    EXPECT_THAT(writes.during([&] { lwgpio_int_clear_flag(&handle[0]); }),
                ElementsAre(RegisterWrite{k::PORT_BASE[kPortB] + k::PORT_ISFR, 1u << 2}));
    EXPECT_FALSE(lwgpio_int_get_flag(&handle[0]));
    EXPECT_TRUE(lwgpio_int_get_flag(&handle[1]));
  });
  board.add_observer(&writes);
  run_body(board);
}

enum class Pull { none, up, down, up_then_off };

TEST(Lwgpio, PullUpMakesAnUndrivenInputReadHighAndAPressedButtonStillReadsLow) {
  sim::Board &board = boot_task([] {
    const struct {
      const char *what;
      Pull pull;
      sim::PinDrive button;
      LWGPIO_VALUE value;
    } cases[] = {
        {"floating", Pull::none, sim::PinDrive::release, LWGPIO_VALUE_LOW},
        {"pull-up", Pull::up, sim::PinDrive::release, LWGPIO_VALUE_HIGH},
        {"pull-down", Pull::down, sim::PinDrive::release, LWGPIO_VALUE_LOW},
        {"pull-up switched off again", Pull::up_then_off, sim::PinDrive::release, LWGPIO_VALUE_LOW},
        {"pull-up, button pressed", Pull::up, sim::PinDrive::low, LWGPIO_VALUE_LOW},
    };
    static LWGPIO_STRUCT button;
    ASSERT_TRUE(lwgpio_init(&button, BSP_SW1, LWGPIO_DIR_INPUT, LWGPIO_VALUE_NOCHANGE));
    lwgpio_set_functionality(&button, LWGPIO_MUX_C6_GPIO);
    for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      // All cases share one handle and one pin, so the previous pull has to go first. Disabling
      // the pull-up clears PE, which switches off a pull-down as well.
      ASSERT_TRUE(lwgpio_set_attribute(&button, LWGPIO_ATTR_PULL_UP, LWGPIO_AVAL_DISABLE));
      if (c.pull == Pull::up || c.pull == Pull::up_then_off) {
        EXPECT_TRUE(lwgpio_set_attribute(&button, LWGPIO_ATTR_PULL_UP, LWGPIO_AVAL_ENABLE));
      }
      if (c.pull == Pull::down) {
        EXPECT_TRUE(lwgpio_set_attribute(&button, LWGPIO_ATTR_PULL_DOWN, LWGPIO_AVAL_ENABLE));
      }
      if (c.pull == Pull::up_then_off) {
        EXPECT_TRUE(lwgpio_set_attribute(&button, LWGPIO_ATTR_PULL_UP, LWGPIO_AVAL_DISABLE));
      }
      // The button is set after the pulls, so the value read reflects both: a pressed button
      // drives the pin low and overrides the pull-up.
      sim::Board::instance().drive_button(c.button);
      EXPECT_EQ(lwgpio_get_value(&button), c.value);
    }
  });
  run_body(board);
}

// The button's handler as the firmware writes it: clear the flag, note the time.
LWGPIO_STRUCT button;
// Filled by the interrupt handler and read after the run; file scope makes it reachable from a
// plain function pointer, so the test must empty it first.
std::vector<sim::Nanoseconds> handler_times;
void button_isr(void *data) {
  EXPECT_EQ(data, &button);
  // While the flag stays set the port keeps requesting the interrupt, so without this the handler
  // would be entered again for the same edge.
  lwgpio_int_clear_flag(&button);
  handler_times.push_back(sim::Board::instance().now());
}

// The first press falls while the interrupt is armed, the second after it is disabled. The
// recorder stops at the same point, so a handler call caused by the second press would make the
// two lists differ.
TEST(Lwgpio, BouncedPressCallsTheHandlerOncePerFallingEdgeWhileTheInterruptIsArmed) {
  static PinRecorder pins;
  handler_times.clear();
  sim::Board &board = boot_task([] {
    ASSERT_TRUE(lwgpio_init(&button, BSP_SW1, LWGPIO_DIR_INPUT, LWGPIO_VALUE_NOCHANGE));
    lwgpio_set_functionality(&button, LWGPIO_MUX_C6_GPIO);
    ASSERT_TRUE(lwgpio_set_attribute(&button, LWGPIO_ATTR_PULL_UP, LWGPIO_AVAL_ENABLE));
    ASSERT_TRUE(lwgpio_int_init(&button, LWGPIO_INT_MODE_FALLING));
    const uint32_t vector = lwgpio_int_get_vector(&button);
    EXPECT_EQ(vector, k::INT_PORTC);
    // The handler is installed before the pin and then the NVIC are enabled, so no edge can reach
    // the vector without it.
    ASSERT_NE(_int_install_isr(vector, button_isr, &button), nullptr);
    lwgpio_int_enable(&button, true);
    _nvic_int_init(vector, 3, true);
    // Keeps the interrupt armed for 200 ms, past the first press and its release at about 120 ms
    // but short of the second press at 300 ms.
    _time_delay(200);
    lwgpio_int_enable(&button, false);
    pins.armed = false;
  });
  board.add_observer(&pins);
  board.press(20 * ms, 100 * ms, sim::Bounce{3, 200 * sim::kMicrosecond, 2 * ms, 9});
  board.press(300 * ms, 50 * ms, sim::Bounce{2, 200 * sim::kMicrosecond, 2 * ms, 10});
  // The default 50 ms would end before the body's delay does; 500 ms also covers the second press.
  run_body(board, 500 * ms);
  const std::vector<sim::Nanoseconds> edges = pins.falling_edges(kPortC, 6);
  EXPECT_EQ(edges.size(), 4u + 3u);  // the press's edge and bounce, then the release's bounce
  // Compares times as well as the count: the handler must run at the same simulated instant as its
  // edge.
  EXPECT_EQ(handler_times, edges);
}

// A zeroed handle that lwgpio_init never filled must be harmless to pass in. The void calls have
// no result to check, so the empty write list is their evidence.
TEST(Lwgpio, AnUnfilledHandleTouchesNoRegisterAndItsResultsFail) {
  static WriteRecorder writes;
  sim::Board &board = boot_task([] {
    LWGPIO_STRUCT handle{};
    EXPECT_THAT(writes.during([&] {
      lwgpio_toggle_value(&handle);
      lwgpio_set_value(&handle, LWGPIO_VALUE_HIGH);
      lwgpio_set_direction(&handle, LWGPIO_DIR_OUTPUT);
      lwgpio_set_functionality(&handle, 1);
      lwgpio_int_enable(&handle, true);
      lwgpio_int_clear_flag(&handle);
      EXPECT_FALSE(lwgpio_set_attribute(&handle, LWGPIO_ATTR_PULL_UP, LWGPIO_AVAL_ENABLE));
      EXPECT_FALSE(lwgpio_int_init(&handle, LWGPIO_INT_MODE_FALLING));
    }),
                ElementsAre());
    // With no pin behind the handle, the queries fall back to low, vector 0 and no flag.
    EXPECT_EQ(lwgpio_get_value(&handle), LWGPIO_VALUE_LOW);
    EXPECT_EQ(lwgpio_int_get_vector(&handle), 0u);
    EXPECT_FALSE(lwgpio_int_get_flag(&handle));
  });
  board.add_observer(&writes);
  run_body(board);
}

// The plan selects a call by its running number, so the next one is the count so far plus one:
// after 3 calls the fault is set on call 4. Call it right before the operation, as another call of
// the same kind in between would take the failure.
void fail_next_call(fault::Op op) {
  sim::FaultPlan &plan = sim::Board::instance().faults();
  plan.add({op, plan.calls(op) + 1, false, std::nullopt});
}

struct GpioFalseCase {
  const char *what;
  // Returns true when something went wrong. The argument is an initialised handle; cases about
  // lwgpio_init leave it alone and use their own or null.
  bool (*call)(LWGPIO_STRUCT_PTR filled);
};

TEST(Lwgpio, FalseCasesReturnFalseAndChangeNothing) {
  static WriteRecorder writes;
  sim::Board &board = boot_task([] {
    const GpioFalseCase cases[] = {
        {"a port past E",
         [](LWGPIO_STRUCT_PTR) {
           LWGPIO_STRUCT h{};
           // Port E has index 4, so 5 is the first index past the end.
           bool ok = lwgpio_init(&h, LWGPIO_PIN_VALID | (5u << LWGPIO_PORT_SHIFT) | 6u, LWGPIO_DIR_OUTPUT,
                                 LWGPIO_VALUE_HIGH);
           // Folds the handle check into the result: a call that reports failure yet marks the
           // handle as filled still counts as a mistake.
           return ok || h.FLAGS != 0;
         }},
        {"a null handle",
         [](LWGPIO_STRUCT_PTR) {
           return lwgpio_init(nullptr, BSP_LED1, LWGPIO_DIR_OUTPUT, LWGPIO_VALUE_HIGH);
         }},
        {"an unknown attribute",
         [](LWGPIO_STRUCT_PTR h) { return lwgpio_set_attribute(h, 99, LWGPIO_AVAL_ENABLE); }},
        {"an attribute value other than enable or disable",
         [](LWGPIO_STRUCT_PTR h) { return lwgpio_set_attribute(h, LWGPIO_ATTR_PULL_UP, 2); }},
        {"interrupt mode none", [](LWGPIO_STRUCT_PTR h) { return lwgpio_int_init(h, LWGPIO_INT_MODE_NONE); }},
        {"an unknown interrupt mode",
         [](LWGPIO_STRUCT_PTR h) { return lwgpio_int_init(h, static_cast<LWGPIO_INT_MODE>(16)); }},
        {"injected lwgpio_init failure",
         [](LWGPIO_STRUCT_PTR) {
           fail_next_call(fault::Op::lwgpio_init);
           LWGPIO_STRUCT h{};
           bool ok = lwgpio_init(&h, BSP_LED1, LWGPIO_DIR_OUTPUT, LWGPIO_VALUE_HIGH);
           return ok || h.FLAGS != 0;
         }},
        {"injected lwgpio_set_attribute failure",
         [](LWGPIO_STRUCT_PTR h) {
           fail_next_call(fault::Op::lwgpio_set_attribute);
           return lwgpio_set_attribute(h, LWGPIO_ATTR_PULL_UP, LWGPIO_AVAL_ENABLE);
         }},
        {"injected lwgpio_int_init failure",
         [](LWGPIO_STRUCT_PTR h) {
           fail_next_call(fault::Op::lwgpio_int_init);
           return lwgpio_int_init(h, LWGPIO_INT_MODE_FALLING);
         }},
    };
    LWGPIO_STRUCT filled{};
    ASSERT_TRUE(lwgpio_init(&filled, LWGPIO_PORT_B | 4u, LWGPIO_DIR_INPUT, LWGPIO_VALUE_NOCHANGE));
    // A copy to compare against after each case, since a failed call must leave a working handle
    // as it was.
    const LWGPIO_STRUCT before = filled;
    for (const GpioFalseCase &c : cases) {
      SCOPED_TRACE(c.what);
      // Starts as true so that a case whose call never ran cannot pass.
      bool result = true;
      EXPECT_THAT(writes.during([&] { result = c.call(&filled); }), ElementsAre());
      EXPECT_FALSE(result);
      // The C struct has no equality operator, so the fields are compared through tuples of
      // references.
      EXPECT_EQ(std::tie(filled.PCR_ADDRESS, filled.GPIO_BASE, filled.PIN_MASK, filled.FLAGS),
                std::tie(before.PCR_ADDRESS, before.GPIO_BASE, before.PIN_MASK, before.FLAGS));
    }
    // Each injected failure hit one call only.
    EXPECT_TRUE(lwgpio_int_init(&filled, LWGPIO_INT_MODE_FALLING));
  });
  board.add_observer(&writes);
  run_body(board);
}

}  // namespace
