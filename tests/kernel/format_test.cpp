// The platform's printf: its conversions, written to a file's device.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mqx.h"

namespace {

// Shared by the write callback and format(): it holds the output of the latest format() call
// alone, so each expectation sees one conversion run.
std::string captured;

// Appends by the length given, so the text needs no terminating zero and may arrive in any number
// of pieces. Returning the full length reports that nothing was left unwritten.
int32_t capture_write(MQX_FILE_PTR, const char *data, int32_t length) {
  captured.append(data, static_cast<std::size_t>(length));
  return length;
}

// The write callback is the one function supplied, so capture_file is fit for output only.
IO_DEVICE_STRUCT capture_device = {"capture:", nullptr, nullptr, nullptr, capture_write, nullptr};
MQX_FILE capture_file = {&capture_device, nullptr, 0, 0};

// Clears the buffer, prints through capture_file and returns a copy that later calls leave alone.
// The arguments must match the conversions in type and order, since they pass through a va_list
// unchecked.
std::string format(const char *fmt, ...) {
  captured.clear();
  va_list args;
  va_start(args, fmt);
  int32_t n = _io_vfprintf(&capture_file, fmt, args);
  va_end(args);
  // Checked on each call: the returned count equals the characters written. A negative result
  // fails as well, because the cast turns it into a huge value.
  EXPECT_EQ(static_cast<std::size_t>(n), captured.size());
  return captured;
}

TEST(Format, ConversionsOfTheFirmwareTexts) {
  EXPECT_EQ(format("%-30s = 0x%08x (%d)\n", "LWADC_NUMERATOR", 3300u, 3300),
            "LWADC_NUMERATOR                = 0x00000ce4 (3300)\n");
  EXPECT_EQ(format("%-30s not supported\n", "LWADC_INPUT_CONVERSION_ENABLE"),
            "LWADC_INPUT_CONVERSION_ENABLE  not supported\n");
  EXPECT_EQ(format("ADC reading(in%%) = %3d  \n", 5), "ADC reading(in%) =   5  \n");
  // A width is a minimum: 65535 has five digits and is not cut to three.
  EXPECT_EQ(format("ADC reading - raw(in Steps) = %3d \n", 65535), "ADC reading - raw(in Steps) = 65535 \n");
  EXPECT_EQ(format("Actual Voltage(mV) = %5d\n", 42), "Actual Voltage(mV) =    42\n");
  EXPECT_EQ(format("\tIn %s \n", "ADC Task"), "\tIn ADC Task \n");
}

TEST(Format, FlagsWidthsAndEdges) {
  // The lowest int is written as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(format("%d %i %u", -2147483647 - 1, 0, 4294967295u), "-2147483648 0 4294967295");
  EXPECT_EQ(format("%5s|%-5s|%.2s", "ab", "ab", "abcdef"), "   ab|ab   |ab");
  // Zero padding goes between the sign and the digits, and the - flag overrides it: 42 is then
  // followed by blanks.
  EXPECT_EQ(format("%05d|%-05d|%+d|% d", -42, 42, 7, 7), "-0042|42   |+7| 7");
  EXPECT_EQ(format("%#x %#o %X %c", 255u, 8u, 0xBEEFu, 'z'), "0xff 010 BEEF z");
  // The * takes its width, 4, from the argument before the value 1.
  EXPECT_EQ(format("%*d|%.3d|%ld|%lld", 4, 1, 5, 123456789L, -1234567890123LL),
            "   1|005|123456789|-1234567890123");
  // h and hh print the argument converted to short and char, as the standard says.
  EXPECT_EQ(format("%hd %hhd %hu %hhx %hhd", 70000, 383, 70000u, 0x1FFu, 255), "4464 127 4464 ff -1");
  EXPECT_EQ(format("%s", static_cast<const char *>(nullptr)), "(null)");
  EXPECT_EQ(format("100%%"), "100%");
  std::string long_text(300, 'x');
  EXPECT_EQ(format("%s!", long_text.c_str()), long_text + "!");
}

// The floating conversions agree with the C library wherever 15 significant digits suffice and
// the value is not a tie at the rounding place (those round half up here, half to even there).
TEST(Format, FloatingConversionsMatchTheCLibrary) {
  struct Case {
    const char *format;
    double value;
  };
  // Several values sit on a boundary: 9.996 with %.2e rounds up to 10.00 and must become 1.00e+01,
  // while %g turns from 100000 to 1e+06 at exponent 6. A trailing | makes padding on the right
  // visible.
  const Case cases[] = {
      {"%f", 1.5},
      {"%f", -2.25},
      {"%.2f", 2.678},
      {"%.0f", 0.51},
      {"%.0f", 1.5},
      {"%.0f", 2.49},
      {"%.3f", 0.0005},
      {"%.3f", 0.0004},
      {"%10.3f", 3.14159},
      {"%-10.1f|", 3.14159},
      {"%010.2f", -3.14159},
      {"%+f", 1.0},
      {"% f", 1.0},
      {"%#.0f", 3.0},
      {"%f", 0.0},
      {"%f", -0.0},
      {"%f", 123456789.125},
      {"%.1f", 9.96},
      {"%f", 1e15},
      {"%.10f", 1e-5},
      {"%e", 1.5},
      {"%E", 123456.789},
      {"%.2e", 9.996},
      {"%e", 0.0},
      {"%.0e", 12345.0},
      {"%#.0e", 12345.0},
      {"%e", 1e-300},
      {"%e", 1e300},
      {"%e", 4.9e-324},
      {"%.3e", 1.7976931348623157e308},
      {"%12.4e|", -0.000123},
      {"%g", 100000.0},
      {"%g", 1000000.0},
      {"%g", 0.0001},
      {"%g", 0.00001},
      {"%g", 1.5},
      {"%g", 0.0},
      {"%.3g", 3.14159},
      {"%.0g", 7.7},
      {"%#g", 1.0},
      {"%g", 9.9999995},
      {"%G", 1e-10},
      {"%10.4g|", 123.456},
      {"%a", 1.0},
      {"%a", -0.5},
      {"%a", 0.0},
      {"%A", 255.5},
      {"%.0a", 1.5},
      {"%.2a", 1.999},
      {"%a", 4.9e-324},
      {"%.3a", 1.0},
      {"%f", 1.0 / 0.0},
      {"%E", -1.0 / 0.0},
      {"%5.1f|", 0.0 / 0.0},
      {"%010f", 1.0 / 0.0},
  };
  for (const Case &c : cases) {
    // Ample for the table: its longest result, 1e15 with %f, takes 23 characters.
    char expected[128];
    std::snprintf(expected, sizeof expected, c.format, c.value);
    EXPECT_EQ(format(c.format, c.value), expected) << c.format << " of " << c.value;
  }
}

// A floating argument is taken whole, so the arguments after it keep their places.
TEST(Format, ArgumentsAfterAFloatingOneKeepTheirPlaces) {
  EXPECT_EQ(format("[%f|%d|%5.2f|%Lf|%s]", 1.5, 7, 2.25, 0.25L, "end"), "[1.500000|7| 2.25|0.250000|end]");
  EXPECT_EQ(format("%zu %td %jd", std::size_t{42}, std::ptrdiff_t{-3}, std::intmax_t{-5}), "42 -3 -5");
}

TEST(Format, NoStandardOutputDropsTheText) {
  // With a null file the count is still that of the formatted text: four letters and the newline.
  EXPECT_EQ(_io_fprintf(nullptr, "lost\n"), 5);
}

}  // namespace
