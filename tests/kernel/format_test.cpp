// The platform's printf: the conversions the firmware uses, written to a file's device.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "mqx.h"

namespace {

std::string captured;

int32_t capture_write(MQX_FILE_PTR, const char *data, int32_t length) {
  captured.append(data, static_cast<std::size_t>(length));
  return length;
}

IO_DEVICE_STRUCT capture_device = {"capture:", nullptr, nullptr, nullptr, capture_write, nullptr};
MQX_FILE capture_file = {&capture_device, nullptr, 0, 0};

std::string format(const char *fmt, ...) {
  captured.clear();
  va_list args;
  va_start(args, fmt);
  int32_t n = _io_vfprintf(&capture_file, fmt, args);
  va_end(args);
  EXPECT_EQ(static_cast<std::size_t>(n), captured.size());
  return captured;
}

TEST(Format, ConversionsOfTheFirmwareTexts) {
  EXPECT_EQ(format("%-30s = 0x%08x (%d)\n", "LWADC_NUMERATOR", 3300u, 3300),
            "LWADC_NUMERATOR                = 0x00000ce4 (3300)\n");
  EXPECT_EQ(format("%-30s not supported\n", "LWADC_INPUT_CONVERSION_ENABLE"),
            "LWADC_INPUT_CONVERSION_ENABLE  not supported\n");
  EXPECT_EQ(format("ADC reading(in%%) = %3d  \n", 5), "ADC reading(in%) =   5  \n");
  EXPECT_EQ(format("ADC reading - raw(in Steps) = %3d \n", 65535), "ADC reading - raw(in Steps) = 65535 \n");
  EXPECT_EQ(format("Actual Voltage(mV) = %5d\n", 42), "Actual Voltage(mV) =    42\n");
  EXPECT_EQ(format("\tIn %s \n", "ADC Task"), "\tIn ADC Task \n");
}

TEST(Format, FlagsWidthsAndEdges) {
  EXPECT_EQ(format("%d %i %u", -2147483647 - 1, 0, 4294967295u), "-2147483648 0 4294967295");
  EXPECT_EQ(format("%5s|%-5s|%.2s", "ab", "ab", "abcdef"), "   ab|ab   |ab");
  EXPECT_EQ(format("%05d|%-05d|%+d|% d", -42, 42, 7, 7), "-0042|42   |+7| 7");
  EXPECT_EQ(format("%#x %#o %X %c", 255u, 8u, 0xBEEFu, 'z'), "0xff 010 BEEF z");
  EXPECT_EQ(format("%*d|%.3d|%ld|%lld", 4, 1, 5, 123456789L, -1234567890123LL), "   1|005|123456789|-1234567890123");
  // h and hh print the argument converted to short and char, as the standard says.
  EXPECT_EQ(format("%hd %hhd %hu %hhx %hhd", 70000, 383, 70000u, 0x1FFu, 255), "4464 127 4464 ff -1");
  EXPECT_EQ(format("%s", static_cast<const char *>(nullptr)), "(null)");
  EXPECT_EQ(format("100%%"), "100%");
  std::string long_text(300, 'x');
  EXPECT_EQ(format("%s!", long_text.c_str()), long_text + "!");
}

TEST(Format, NoStandardOutputDropsTheText) {
  EXPECT_EQ(_io_fprintf(nullptr, "lost\n"), 5);
}

}  // namespace
