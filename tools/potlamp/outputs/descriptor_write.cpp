#include "outputs/descriptor_write.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <streambuf>

#include "run/run_signals.h"

namespace potlamp::tool {
namespace {

using Clock = std::chrono::steady_clock;

// How long the outputs have, from the stop on, to take what is left.
constexpr std::chrono::milliseconds kGrace{1000};

// The end of the grace, set by the first wait that sees the stop (nanoseconds of the clock).
std::atomic<Clock::rep> g_grace_end{0};

int grace_left_ms() {
  Clock::rep end = g_grace_end.load();
  if (end == 0) {
    const Clock::rep candidate = (Clock::now() + kGrace).time_since_epoch().count();
    g_grace_end.compare_exchange_strong(end, candidate);
    end = g_grace_end.load();
  }
  const auto left = Clock::time_point(Clock::duration(end)) - Clock::now();
  return static_cast<int>(
      std::max<Clock::rep>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

// Waits until `fd` takes bytes (or reports an error, which the write then says). False when
// the run was stopped and the grace ran out first.
bool wait_writable(int fd) {
  for (;;) {
    const bool stopping = stop_requested().load() != 0;
    const int timeout = stopping ? grace_left_ms() : -1;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_descriptor(), POLLIN, 0}};
    const int n = poll(fds, stopping || stop_descriptor() < 0 ? 1 : 2, timeout);
    if (n > 0 && fds[0].revents != 0) return true;
    if (n == 0 && stopping) return false;
    // Interrupted, or the stop came: wait again, now within the grace.
  }
}

// Standard error, unbuffered as std::cerr's own is; once stalled, what follows is dropped.
class StandardErrorBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char byte = static_cast<char>(c);
    send(std::string_view(&byte, 1));
    return c;
  }
  std::streamsize xsputn(const char *text, std::streamsize size) override {
    send(std::string_view(text, static_cast<std::size_t>(size)));
    return size;
  }

 private:
  void send(std::string_view bytes) {
    if (result_ == 0 || result_ == EINTR) result_ = write_fully(STDERR_FILENO, kind_, bytes);
  }
  DescriptorKind kind_ = descriptor_kind(STDERR_FILENO);
  int result_ = 0;
};

}  // namespace

void guard_standard_error() {
  // Never destroyed: the streams are flushed at exit, after every static object has gone.
  static StandardErrorBuffer *const buffer = new StandardErrorBuffer;
  std::cerr.rdbuf(buffer);
}

DescriptorKind descriptor_kind(int fd) {
  DescriptorKind kind;
  struct stat seen {};
  kind.regular = fstat(fd, &seen) == 0 && S_ISREG(seen.st_mode);
  const int flags = fcntl(fd, F_GETFL);
  kind.nonblocking = flags != -1 && (flags & O_NONBLOCK) != 0;
  return kind;
}

int write_fully(int fd, DescriptorKind kind, std::string_view rest) {
  while (!rest.empty()) {
    std::size_t size = rest.size();
    if (!kind.regular && !kind.nonblocking) {
      // A blocking write could wait for ever; one of at most PIPE_BUF bytes to a descriptor that
      // polled writable does not (a pipe takes it whole, or not at all).
      if (!wait_writable(fd)) return kStalled;
      size = std::min<std::size_t>(size, PIPE_BUF);
    }
    const ssize_t n = ::write(fd, rest.data(), size);
    if (n >= 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_writable(fd)) return kStalled;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

std::string stalled_reason() {
  const char *cause = stop_cause();
  return std::string("stalled; the run was stopped by ") + (cause != nullptr ? cause : "a failed write");
}

}  // namespace potlamp::tool
