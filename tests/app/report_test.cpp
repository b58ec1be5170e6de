// The measurement report's arithmetic through the simulated converter: percent rounds, the
// voltage truncates, and the widths of the fields.
#include <gtest/gtest.h>

#include "support/trace.h"

namespace potlamp::test {
namespace {

// Feeds fixed converter codes to the simulated program and compares the printed report with text
// worked out by hand. Each row holds a code and the three lines it must produce, which the test
// joins into one block and looks for in the output. A separate test moves the potentiometer during
// a run to show that each report takes a fresh reading.
struct ReportCase {
  const char *raw;
  const char *percent_line;
  const char *raw_line;
  const char *voltage_line;
};

void PrintTo(const ReportCase &c, std::ostream *os) {
  *os << "raw=" << c.raw;
}

class Report : public testing::TestWithParam<ReportCase> {};

TEST_P(Report, FirstReportShowsRoundedPercentRawAndTruncatedMillivolts) {
  const ReportCase &c = GetParam();
  // Stops at 800 ms, after the first report at about 0.2 s and before the second at about 1.2 s,
  // so the match can only come from the first.
  const PotlampRun run = run_potlamp({"--for", "800ms", "--pot", std::string("raw=") + c.raw});
  ASSERT_EQ(run.program.exit_code, 0) << run.program.err;
  // One unbroken block, so a stray or missing line, a wrong field width or a lost trailing space
  // fails the test.
  const std::string expected = std::string("\tIn ADC Task \r\n") + c.percent_line + "\r\n" + c.raw_line +
                               "\r\n" + c.voltage_line +
                               "\r\n------- ADC Task ends ----------------------\r\n\r\n";
  EXPECT_NE(run.program.out.find(expected), std::string::npos) << run.program.out;
}

// The codes sit on both sides of the rounding steps, with 65536 steps for 3300 mV. 327 * 100 /
// 65536 is 0.499 and prints 0, while 328 gives 0.5005 and prints 1. 328 * 3300 / 65536 is 16.52 mV
// and still prints 16.
INSTANTIATE_TEST_SUITE_P(
    RawCodes, Report,
    testing::Values(ReportCase{"0", "ADC reading(in%) =   0  ", "ADC reading - raw(in Steps) =   0 ",
                               "Actual Voltage(mV) =     0"},
                    ReportCase{"5", "ADC reading(in%) =   0  ", "ADC reading - raw(in Steps) =   5 ",
                               "Actual Voltage(mV) =     0"},
                    ReportCase{"327", "ADC reading(in%) =   0  ", "ADC reading - raw(in Steps) = 327 ",
                               "Actual Voltage(mV) =    16"},
                    ReportCase{"328", "ADC reading(in%) =   1  ", "ADC reading - raw(in Steps) = 328 ",
                               "Actual Voltage(mV) =    16"},
                    ReportCase{"32767", "ADC reading(in%) =  50  ", "ADC reading - raw(in Steps) = 32767 ",
                               "Actual Voltage(mV) =  1649"},
                    ReportCase{"32768", "ADC reading(in%) =  50  ", "ADC reading - raw(in Steps) = 32768 ",
                               "Actual Voltage(mV) =  1650"},
                    ReportCase{"65208", "ADC reading(in%) =  99  ", "ADC reading - raw(in Steps) = 65208 ",
                               "Actual Voltage(mV) =  3283"},
                    ReportCase{"65209", "ADC reading(in%) = 100  ", "ADC reading - raw(in Steps) = 65209 ",
                               "Actual Voltage(mV) =  3283"},
                    ReportCase{"65535", "ADC reading(in%) = 100  ", "ADC reading - raw(in Steps) = 65535 ",
                               "Actual Voltage(mV) =  3299"}),
    [](const testing::TestParamInfo<ReportCase> &info) { return std::string("raw_") + info.param.raw; });

TEST(Report, PotentiometerChangeShowsInTheNextReport) {
  // The first report (about 0.2 s) reads 1650 mV, the second (about 1.2 s) the new 3300 mV.
  const PotlampRun run = run_potlamp({"--for", "1500ms"}, "500ms pot 3300mV\n");
  ASSERT_EQ(run.program.exit_code, 0) << run.program.err;
  const auto first = run.program.out.find("Actual Voltage(mV) =  1650\r\n");
  // Looks for the percent line because full scale never prints as 3300 mV: code 65535 truncates to
  // 3299.
  const auto second = run.program.out.find("ADC reading(in%) = 100  \r\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

}  // namespace
}  // namespace potlamp::test
