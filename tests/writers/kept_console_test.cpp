// The console kept for the JUnit report: whole up to its bound, then its start and its end with
// the number of bytes left out between them said in a line of its own.
#include "outputs/kept_console.h"

#include <gtest/gtest.h>

#include <string>

namespace potlamp::tool {
namespace {

void print(KeptConsole &console, const std::string &text) {
  for (const char c : text) console.console_byte(0, static_cast<std::uint8_t>(c));
}

TEST(KeptConsole, IsWholeUpToItsBoundThenItsStartAndItsEnd) {
  KeptConsole small;
  print(small, "Semaphore Created\r\n\tIn ADC Task \r\n");
  EXPECT_EQ(small.text(), "Semaphore Created\r\n\tIn ADC Task \r\n");

  // A line number on each line shows which lines were kept.
  KeptConsole large;
  std::string all;
  for (unsigned n = 0; all.size() < 3 * (KeptConsole::kHeadBytes + KeptConsole::kTailBytes); ++n)
    all += "line " + std::to_string(n) + "\n";
  print(large, all);
  const std::string kept = large.text();
  const std::size_t left_out = all.size() - KeptConsole::kHeadBytes - KeptConsole::kTailBytes;
  const std::string said = "[potlamp: " + std::to_string(left_out) + " bytes of the console left out here]\n";
  const std::size_t at = kept.find(said);
  ASSERT_NE(at, std::string::npos) << kept.substr(KeptConsole::kHeadBytes - 100, 300);
  // The first bytes, ended as a line, then the last ones.
  const std::string head = all.substr(0, KeptConsole::kHeadBytes);
  EXPECT_EQ(kept.substr(0, head.size()), head);
  EXPECT_EQ(kept.substr(at + said.size()), all.substr(all.size() - KeptConsole::kTailBytes));
  EXPECT_LE(kept.size(), KeptConsole::kHeadBytes + KeptConsole::kTailBytes + said.size() + 1);
}

}  // namespace
}  // namespace potlamp::tool
