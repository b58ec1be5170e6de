// A regular file's buffers are written by a thread of its own: what reaches the file is every
// line in order, flush() returns with the bytes on the file, an old file is emptied there before
// anything is written to it, and a write that fails there still stops the run and is reported at
// close.
#include "outputs/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>

#include "run/run_signals.h"
#include "support/run_program.h"

namespace potlamp::test {
namespace {

// Lines of several lengths, some longer than the file's buffer, none alike.
std::string numbered_line(int i) {
  const std::size_t length = i % 5000 == 4999 ? (3u << 20) : static_cast<std::size_t>(i % 300);
  return std::to_string(i) + ":" + std::string(length, static_cast<char>('a' + i % 26)) + "\n";
}

TEST(OutputFileThread, EveryLineArrivesInOrderAndFlushPutsThemOnTheFile) {
  TempFile file;
  tool::OutputFile out("--trace", file.path());
  std::string error;
  ASSERT_TRUE(out.open(&error)) << error;
  std::string expected;
  for (int i = 0; i < 60'000; ++i) {
    const std::string line = numbered_line(i);
    if (i % 3 == 0) {
      out.write(line);
    } else {
      char *room = out.line_room(line.size() + 64);
      if (room == nullptr) {
        out.write(line);
      } else {
        std::memcpy(room, line.data(), line.size());
        out.wrote(line.size());
      }
    }
    expected += line;
    if (i == 30'000) {
      out.flush();
      EXPECT_EQ(file.contents(), expected);
    }
  }
  ASSERT_TRUE(out.close());
  EXPECT_EQ(file.contents(), expected);
}

// The last run's file is emptied by the file's thread, before the first line reaches it: handed
// to that thread, or written by the caller (a file written through), which waits for the emptying.
TEST(OutputFileThread, AnOldFileIsEmptiedBeforeTheFirstLineReachesIt) {
  for (const bool through : {false, true}) {
    TempFile file;
    {
      tool::OutputFile old("--trace", file.path());
      std::string error;
      ASSERT_TRUE(old.open(&error)) << error;
      const std::string block(1 << 20, 'o');
      for (int i = 0; i < 64; ++i) old.write(block);  // long enough to take a while to empty
      ASSERT_TRUE(old.close());
    }
    tool::OutputFile out("--trace", file.path());
    std::string error;
    ASSERT_TRUE(out.open(&error)) << error;
    ASSERT_TRUE(out.truncate(&error)) << error;
    out.write_through(through);
    out.write("first\n");
    out.hand_over();
    out.write("second\n");
    out.flush();
    EXPECT_EQ(file.contents(), "first\nsecond\n") << (through ? "written through" : "by the thread");
    ASSERT_TRUE(out.close());
    EXPECT_EQ(file.contents(), "first\nsecond\n");
  }
}

// The file may grow to 1 MiB and no further (a full disk does the same, later).
TEST(OutputFileThread, AFailedWriteStopsTheRunAndIsReportedAtClose) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  TempFile file;
  tool::OutputFile out("--trace", file.path());
  std::string error;
  ASSERT_TRUE(out.open(&error)) << error;
  const std::string line(100, 'x');
  // The writing thread's failure is seen by the next write after it.
  for (int i = 0; i < 100'000 && !tool::stop_requested(); ++i) out.write(line + "\n");
  EXPECT_TRUE(out.failed());
  EXPECT_TRUE(tool::stop_requested());
  EXPECT_FALSE(out.close());
  EXPECT_NE(out.failure().find(std::strerror(EFBIG)), std::string::npos) << out.failure();
  setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_LE(file.contents().size(), std::size_t{1} << 20);
}

}  // namespace
}  // namespace potlamp::test
