// The LWADC driver on the simulated ADC1: the converter set-up and its timing, the scaled read's
// rounding, the attributes, and every FALSE case of the driver's contract.
#include "lwadc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bsp.h"
#include "driver_task.h"
#include "k64/registers.h"
#include "sim/engine/machine.h"
#include "sim/k64/adc_model.h"

using namespace potlamp;
using namespace potlamp::testing;
namespace k = potlamp::k64;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

constexpr sim::Nanoseconds ms = sim::kMillisecond;
// 800 cycles at 7.5 MHz take 106,667 ns, the spacing of later conversions; the first one after a
// channel selection takes 483 ns longer.
constexpr sim::Nanoseconds kFirstConversion = 107'150;  // 32 x 25 cycles of 7.5 MHz + start-up
constexpr sim::Nanoseconds kConversion = 106'667;

// A failed ASSERT inside the body returns from the body's lambda alone, so the done flag is still
// set and gtest reports the failure itself. The check here catches a body still waiting or blocked
// when `until` is reached.
void run_body(sim::Board &board, sim::Nanoseconds until = 100 * ms) {
  board.run_until(until);
  EXPECT_TRUE(task_body_done());
}

// The converter has to be set up before an input can be bound to it; the first false case below
// shows the other order failing. An ASSERT that fails here leaves this helper but not the body
// that called it.
void set_up_potentiometer(LWADC_STRUCT *handle) {
  ASSERT_TRUE(_lwadc_init(&lwadc1_init));
  ASSERT_TRUE(_lwadc_init_input(handle, BSP_ADC_POTENTIOMETER));
}

std::uint32_t adc1(std::uint32_t offset) {
  return sim::Machine::instance().read(k::ADC1_BASE + offset, 4);
}

TEST(Lwadc, SetUpConvertsTheInputContinuouslyAndANewVoltageShowsAfterOneConversion) {
  static sim::Nanoseconds selected_at;
  sim::Board &board = boot_task([] {
    static LWADC_STRUCT pot;
    set_up_potentiometer(&pot);
    // Taken as soon as the binding returns, because every conversion end computed below is counted
    // from this moment.
    selected_at = sim::Board::instance().now();
  });
  run_body(board, 2 * ms);
  EXPECT_NE(sim::Machine::instance().read(k::SIM_SCGC3, 4) & k::SIM_SCGC3_ADC1, 0u);
  // The 60 MHz bus clock divided by 8 gives the 7.5 MHz behind the two conversion times above.
  EXPECT_EQ(adc1(k::ADC_CFG1),
            (3u << k::ADC_CFG1_ADIV_SHIFT) | (3u << k::ADC_CFG1_MODE_SHIFT));  // bus/8, 16-bit
  EXPECT_EQ(adc1(k::ADC_SC3), k::ADC_SC3_ADCO | k::ADC_SC3_AVGE | 3u);         // continuous, 32 samples
  // Masked to the channel field, so that status bits in the same register cannot upset the
  // comparison.
  EXPECT_EQ(adc1(k::ADC_SC1A) & k::ADC_SC1_ADCH_MASK, 18u);
  EXPECT_EQ(adc1(k::ADC_SC1A) & k::ADC_SC1_AIEN, 0u);

  const sim::Nanoseconds t0 = board.now();
  board.set_pot_millivolts(3000);
  // Conversions end back to back from the channel selection on; the first to end after the
  // change carries it.
  const sim::Nanoseconds since_first = t0 - (selected_at + kFirstConversion);
  // Integer division counts the conversions finished since the first one, and adding 1 picks the
  // next. If 1,000,000 ns have passed since the first, 1,000,000 / 106,667 is 9, so the tenth ends
  // 1,066,670 ns after it, 66,670 ns from now. A change exactly at a conversion's end waits one
  // full conversion, which is why the check below allows equality.
  const sim::Nanoseconds next_end =
      selected_at + kFirstConversion + (since_first / kConversion + 1) * kConversion;
  EXPECT_LE(next_end - t0, kConversion);
  // One nanosecond before the end the result register must still hold the old mid-scale code; at
  // the end it holds the new voltage's code exactly, not a blend of the two.
  board.run_until(next_end - 1);
  EXPECT_EQ(adc1(k::ADC_RA), 32768u);
  board.run_until(next_end);
  EXPECT_EQ(adc1(k::ADC_RA), sim::AdcModel::code_of_millivolts(3000));
}

TEST(Lwadc, ScaledReadRoundsToNearestWithHalvesUpward) {
  // 327 and 328 lie on either side of a rounding step in both scalings. In millivolts, 327 x 3300
  // / 65536 is 16.47 and gives 16, while 328 gives 16.52 and so 17. In percent they are 0.499 and
  // 0.5005, giving 0 and 1. 65535 rounds up to the full 3300 or 100.
  static const std::uint16_t raws[] = {0, 327, 328, 32767, 32768, 65535};
  static std::vector<std::uint32_t> raw_reads, millivolts, percent;
  // The vectors are static and outlive the test, so a repeated run in the same process would
  // otherwise append to the old results.
  raw_reads.clear();
  millivolts.clear();
  percent.clear();
  sim::Board &board = boot_task([] {
    static LWADC_STRUCT pot;
    set_up_potentiometer(&pot);
    // Millivolts come first because that pass uses the scaling the binding gave the handle; once
    // the numerator is 100 it stays so for the rest of the body.
    for (bool percent_scaling : {false, true}) {
      if (percent_scaling) {
        ASSERT_TRUE(_lwadc_set_attribute(&pot, LWADC_NUMERATOR, 100));
      }
      for (std::uint16_t raw : raws) {
        sim::Board::instance().set_pot_raw(raw);
        _time_delay(1);  // at least one whole conversion
        LWADC_VALUE value = 0;
        ASSERT_TRUE(_lwadc_read_raw(&pot, &value));
        // Raw codes do not depend on the scaling, so one pass of them is enough to compare with
        // the six inputs.
        if (!percent_scaling) raw_reads.push_back(value);
        ASSERT_TRUE(_lwadc_read(&pot, &value));
        (percent_scaling ? percent : millivolts).push_back(value);
      }
    }
  });
  // The body waits twelve times, and a one-millisecond delay can last until the second tick, 10
  // ms, so the default 100 ms could end too early.
  run_body(board, 200 * ms);
  EXPECT_THAT(raw_reads, ElementsAreArray(raws));
  EXPECT_THAT(millivolts, ElementsAre(0, 16, 17, 1650, 1650, 3300));
  EXPECT_THAT(percent, ElementsAre(0, 0, 1, 50, 50, 100));
}

// Reads the attributes in the order of their ids, 1 to 12, which is also the column order of the
// expected lists below. The value is refilled before each get, so an attribute that was not stored
// shows up as 0xDEADBEEF instead of its neighbour's value.
std::vector<std::uint32_t> all_attributes(LWADC_STRUCT *handle) {
  std::vector<std::uint32_t> values;
  for (int id = LWADC_RESOLUTION; id <= LWADC_INPUT_CONVERSION_ENABLE; ++id) {
    std::uint32_t value = 0xDEADBEEF;
    EXPECT_TRUE(_lwadc_get_attribute(handle, static_cast<LWADC_ATTRIBUTE>(id), &value)) << "id " << id;
    values.push_back(value);
  }
  return values;
}

TEST(Lwadc, AttributesOfABoundInputAndTheScalingItsHandleKeeps) {
  static std::vector<std::uint32_t> initial, after_numerator, after_denominator;
  sim::Board &board = boot_task([] {
    static LWADC_STRUCT pot;
    set_up_potentiometer(&pot);
    initial = all_attributes(&pot);
    ASSERT_TRUE(_lwadc_set_attribute(&pot, LWADC_NUMERATOR, 100));
    after_numerator = all_attributes(&pot);
    ASSERT_TRUE(_lwadc_set_attribute(&pot, LWADC_DENOMINATOR, 1000));
    after_denominator = all_attributes(&pot);
  });
  run_body(board);
  //                          resolution ref   frequency  div diff pd  num   den    defnum defden fmt ice
  EXPECT_THAT(initial, ElementsAre(65536, 3300, 8000000, 1, 0, 1, 3300, 65536, 3300, 65536, 0, 0));
  // Setting the numerator changes the seventh value alone: the default numerator, ninth, stays
  // 3300, and so does the reference.
  EXPECT_THAT(after_numerator, ElementsAre(65536, 3300, 8000000, 1, 0, 1, 100, 65536, 3300, 65536, 0, 0));
  EXPECT_THAT(after_denominator, ElementsAre(65536, 3300, 8000000, 1, 0, 1, 100, 1000, 3300, 65536, 0, 0));
}

// Calls are counted per operation, so the fault is aimed at the count so far plus one: after two
// calls it hits the third. Plan it directly before the call meant to fail, since another call of
// the same operation in between would take the fault.
void fail_next_call(fault::Op op) {
  sim::FaultPlan &plan = sim::Board::instance().faults();
  plan.add({op, plan.calls(op) + 1, false, std::nullopt});
}

constexpr std::uint32_t kSentinel = 0xDEADBEEF;
const LWADC_STRUCT kGarbage = {kSentinel, kSentinel, kSentinel, kSentinel, nullptr};

// The state of a handle after a rejected binding: the driver clears it instead of leaving the old
// contents.
bool all_zero(const LWADC_STRUCT &h) {
  return h.INPUT == 0 && h.NUMERATOR == 0 && h.DENOMINATOR == 0 && h.FLAGS == 0 && h.CONTEXT_PTR == nullptr;
}

// The state of a handle after an injected binding failure, which, unlike a rejected input code,
// leaves the fields as they were.
bool is_garbage(const LWADC_STRUCT &h) {
  return h.INPUT == kSentinel && h.NUMERATOR == kSentinel && h.DENOMINATOR == kSentinel &&
         h.FLAGS == kSentinel;
}

// Starts from the working ADC1 record and replaces three fields, so a rejection can be traced to
// the value under test.
LWADC_INIT_STRUCT record(uint8_t adc, LWADC_CLOCK_SOURCE source, LWADC_CLOCK_DIV div) {
  LWADC_INIT_STRUCT r = lwadc1_init;
  r.ADC_NUMBER = adc;
  r.CLOCK_SOURCE = source;
  r.CLOCK_DIV = div;
  return r;
}

// Runs the failing call `call` and then `unchanged`, which says whether it left everything as it
// was. The cases run in order in one task, so each may rely on the ones before it.
struct FalseCase {
  const char *what;
  std::function<bool()> call;
  // Runs after `call` and may itself make driver calls, including ones that prepare the converter
  // or handle for later cases.
  std::function<bool()> unchanged;
};

TEST(Lwadc, EveryFalseCaseOfTheContractReturnsFalseAndStoresNothing) {
  sim::Board &board = boot_task([] {
    // Static storage starts `unbound` as all zeros, and nothing below binds it. It also lets the
    // lambdas use these variables without capturing them.
    static LWADC_STRUCT bound, unbound, input;
    static std::uint32_t value;
    static LWADC_VALUE sample;
    // Boot leaves the gate off, so finding it still off shows that a rejected set-up never got as
    // far as the converter. This holds until the first successful set-up.
    auto adc1_clock_off = [] {
      return (sim::Machine::instance().read(k::SIM_SCGC3, 4) & k::SIM_SCGC3_ADC1) == 0;
    };
    auto nothing = [] { return true; };
    auto value_kept = [] { return value == kSentinel; };
    auto sample_kept = [] { return sample == kSentinel; };
    // The closure keeps its own copy of the record, because the argument is a temporary that is
    // gone by the time the case runs.
    auto init_with = [](LWADC_INIT_STRUCT r) { return [r] { return _lwadc_init(&r); }; };
    auto input_of = [](std::uint32_t code) {
      return [code] {
        // Filled with garbage before each call, so that zeros afterwards prove the failing call
        // cleared the handle.
        input = kGarbage;
        return _lwadc_init_input(&input, code);
      };
    };
    auto input_unbound = [] { return all_zero(input); };
    // Takes a plain int so that ids outside the enumeration, 0 and 13, can be passed.
    auto get = [](LWADC_STRUCT *h, int id, bool to_null) {
      return [h, id, to_null] {
        value = kSentinel;
        return _lwadc_get_attribute(h, static_cast<LWADC_ATTRIBUTE>(id), to_null ? nullptr : &value);
      };
    };
    auto still = [](LWADC_ATTRIBUTE id, std::uint32_t expected) {
      return [id, expected] {
        value = kSentinel;
        return _lwadc_get_attribute(&bound, id, &value) && value == expected;
      };
    };
    auto read_raw = [](LWADC_STRUCT *h) {
      return [h] {
        sample = kSentinel;
        return _lwadc_read_raw(h, &sample);
      };
    };
    auto read = [](LWADC_STRUCT *h) {
      return [h] {
        sample = kSentinel;
        return _lwadc_read(h, &sample);
      };
    };

    // The order matters. The converter stays off until the check of the injected set-up failure
    // turns it on, and `bound` gets its input in the check of the injected binding failure. The
    // attribute and read cases need both, and the last case leaves the denominator at 0.
    const FalseCase cases[] = {
        // Set-up of the converter.
        {"input of a converter not set up", input_of(BSP_ADC_POTENTIOMETER), input_unbound},
        {"init without a record", [] { return _lwadc_init(nullptr); }, adc1_clock_off},
        {"init of a converter that does not exist", init_with(record(2, LWADC_CLK_BUSCLK_ANY, LWADC_DIV_ANY)),
         adc1_clock_off},
        {"bus clock undivided: 60 MHz", init_with(record(1, LWADC_CLK_BUSCLK, LWADC_DIV_1)), adc1_clock_off},
        {"bus clock halved, /2: 15 MHz", init_with(record(1, LWADC_CLK_BUSCLK2, LWADC_DIV_2)),
         adc1_clock_off},
        {"alternate clock", init_with(record(1, LWADC_CLK_ALTERNATE, LWADC_DIV_ANY)), adc1_clock_off},
        {"asynchronous clock", init_with(record(1, LWADC_CLK_ASYNC, LWADC_DIV_ANY)), adc1_clock_off},
        {"injected _lwadc_init failure",
         [] {
           // The fault is planned when the case runs, not when the table is built, because the
           // call count is read at that moment. The check then makes the same call again and
           // expects success, which gives the following cases a working converter.
           fail_next_call(fault::Op::lwadc_init);
           return _lwadc_init(&lwadc1_init);
         },
         [adc1_clock_off] { return adc1_clock_off() && _lwadc_init(&lwadc1_init); }},
        {"init a second time", [] { return _lwadc_init(&lwadc1_init); }, nothing},

        // Binding an input.
        {"input code naming no converter", input_of(0x0012), input_unbound},
        {"input of a converter past ADC1", input_of(ADC_SOURCE_MODULE(3) | 18u), input_unbound},
        {"input of ADC0, not set up", input_of(ADC_SOURCE_MODULE(1) | 18u), input_unbound},
        {"channel 31", input_of(ADC_SOURCE_MODULE(2) | 31u), input_unbound},
        {"differential input", input_of(BSP_ADC_POTENTIOMETER | ADC_SOURCE_DIFF), input_unbound},
        {"mux selection on a channel without a and b", input_of(BSP_ADC_POTENTIOMETER | ADC_SOURCE_MUXSEL_A),
         input_unbound},
        {"mux selection both a and b", input_of(ADC_SOURCE_MODULE(2) | ADC_SOURCE_MUXSEL_MASK | 5u),
         input_unbound},
        {"input without a handle", [] { return _lwadc_init_input(nullptr, BSP_ADC_POTENTIOMETER); }, nothing},
        {"injected _lwadc_init_input failure",
         [] {
           fail_next_call(fault::Op::lwadc_init_input);
           input = kGarbage;
           return _lwadc_init_input(&input, BSP_ADC_POTENTIOMETER);
         },
         [] { return is_garbage(input) && _lwadc_init_input(&bound, BSP_ADC_POTENTIOMETER); }},

        // Attributes.
        {"get on an unbound handle", get(&unbound, LWADC_RESOLUTION, false), value_kept},
        {"get into a null pointer", get(&bound, LWADC_RESOLUTION, true), nothing},
        {"get of id 0", get(&bound, 0, false), value_kept},
        {"get of id 13", get(&bound, 13, false), value_kept},
        {"injected _lwadc_get_attribute failure",
         [get] {
           // The inner lambda is built and called at once, so the get directly follows the planned
           // fault.
           fail_next_call(fault::Op::lwadc_get_attribute);
           return get(&bound, LWADC_RESOLUTION, false)();
         },
         value_kept},
        {"set on an unbound handle", [] { return _lwadc_set_attribute(&unbound, LWADC_NUMERATOR, 100); },
         [] { return all_zero(unbound); }},
        {"set the resolution", [] { return _lwadc_set_attribute(&bound, LWADC_RESOLUTION, 1024); },
         still(LWADC_RESOLUTION, 65536)},
        {"set the reference", [] { return _lwadc_set_attribute(&bound, LWADC_REFERENCE, 5000); },
         still(LWADC_REFERENCE, 3300)},
        {"set the frequency", [] { return _lwadc_set_attribute(&bound, LWADC_FREQUENCY, 1); },
         still(LWADC_FREQUENCY, 8000000)},
        {"injected _lwadc_set_attribute failure",
         [] {
           fail_next_call(fault::Op::lwadc_set_attribute);
           return _lwadc_set_attribute(&bound, LWADC_NUMERATOR, 100);
         },
         [] { return bound.NUMERATOR == 3300; }},

        // Reads.
        {"raw read of an unbound handle", read_raw(&unbound), sample_kept},
        {"scaled read of an unbound handle", read(&unbound), sample_kept},
        {"injected _lwadc_read_raw failure",
         [read_raw] {
           fail_next_call(fault::Op::lwadc_read_raw);
           return read_raw(&bound)();
         },
         sample_kept},
        {"injected _lwadc_read failure",
         [read] {
           fail_next_call(fault::Op::lwadc_read);
           return read(&bound)();
         },
         sample_kept},
        {"scaled read with denominator 0",
         [read] { return _lwadc_set_attribute(&bound, LWADC_DENOMINATOR, 0) && read(&bound)(); },
         sample_kept},
    };
    value = kSentinel;
    sample = kSentinel;
    // EXPECT lets the table go on after a failed case, and the trace names the case. The call has
    // to come before its check, since many calls refill the variable the check looks at.
    for (const FalseCase &c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_FALSE(c.call());
      EXPECT_TRUE(c.unchanged());
    }
    // The injected failures hit one call each: the bound handle still reads.
    ASSERT_TRUE(_lwadc_set_attribute(&bound, LWADC_DENOMINATOR, 65536));
    _time_delay(1);  // a first conversion of the input ends
    EXPECT_TRUE(read_raw(&bound)());
    EXPECT_TRUE(read(&bound)());
    // The sample holds the scaled value of the last read: 32768 x 3300 / 65536 = 1650. It also
    // shows that the rejected and injected attribute calls left the numerator at 3300.
    EXPECT_EQ(sample, 1650u);
  });
  run_body(board);
}

}  // namespace
