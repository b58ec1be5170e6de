#include "outputs/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "outputs/background_thread.h"
#include "outputs/descriptor_write.h"
#include "run/run_signals.h"
#include "sim/scenario/quoted_text.h"

namespace potlamp::tool {
namespace {

constexpr int kWriteFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;

// Opens a file that is there already. Non-blocking, so that a FIFO's open does not wait for its
// reader where no signal could end the wait: it is tried again every 50 ms until a reader comes
// or the run is stopped (then `*error` says so). The descriptor stays non-blocking: its writes
// wait in a poll that a stop ends (outputs/descriptor_write.h).
int open_existing(const std::string &path, std::string *error) {
  for (;;) {
    const int fd = ::open(path.c_str(), kWriteFlags | O_NONBLOCK);
    if (fd >= 0 || errno != ENXIO) return fd;
    if (stop_requested().load() != 0) {
      const char *cause = stop_cause();
      *error = "'" + sim::printable(path) + "' has no reader; the run was stopped by " +
               (cause != nullptr ? cause : "a failed write");
      return -1;
    }
    pollfd stop{stop_descriptor(), POLLIN, 0};
    poll(&stop, stop.fd >= 0 ? 1 : 0, 50);
  }
}

// The file that an open through a dangling link created, by its own name (empty without /proc:
// the file is then left, as a link's target that this run cannot name).
std::string created_target(int fd) {
  char target[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(self.c_str(), target, sizeof target);
  return n > 0 && static_cast<std::size_t>(n) < sizeof target
             ? std::string(target, static_cast<std::size_t>(n))
             : std::string();
}

}  // namespace

OutputFile::OutputFile(std::string option, std::string path)
    : option_(std::move(option)), path_(std::move(path)) {}

OutputFile::~OutputFile() {
  close();
}

bool OutputFile::open(std::string *error) {
  error->clear();
  if (is_standard_error()) {
    fd_ = STDERR_FILENO;
  } else {
    // Exclusive creation tells whether this run made the file. An existing one (or a device,
    // or a FIFO, whose open waits for its reader) is opened as it is.
    fd_ = ::open(path_.c_str(), kWriteFlags | O_CREAT | O_EXCL, 0666);
    created_ = fd_ >= 0;
    if (fd_ < 0 && errno == EEXIST) fd_ = open_existing(path_, error);
    // A dangling symbolic link: its target is created, and only the target is removed again.
    if (fd_ < 0 && errno == ENOENT) {
      fd_ = ::open(path_.c_str(), kWriteFlags | O_CREAT, 0666);
      if (fd_ >= 0) created_target_ = created_target(fd_);
      created_ = !created_target_.empty();
    }
  }
  if (fd_ < 0 || fstat(fd_, &identity_) != 0) {
    if (error->empty()) *error = "cannot write '" + sim::printable(path_) + "': " + std::strerror(errno);
    if (fd_ >= 0) discard();
    fd_ = -1;
    return false;
  }
  kind_ = descriptor_kind(fd_);
  by_thread_ = !is_standard_error() && S_ISREG(identity_.st_mode);
  return true;
}

bool OutputFile::truncate(std::string *error) {
  if (created_ || is_standard_error() || !S_ISREG(identity_.st_mode)) return true;
  emptying_ = true;  // the thread, once started, empties the file first
  if (by_thread_ && start_writing_thread()) return true;
  emptying_ = false;
  if (empty_now()) return true;
  *error = "cannot write '" + sim::printable(path_) + "': " + std::strerror(errno);
  return false;
}

// The file is emptied through a second descriptor of it, closed at once. ext4 writes a file out
// to disk when a descriptor is closed after the file was emptied (its guard for programs that
// rewrite a file in place without syncing it): closing a 1 h trace took 70 ms that way, and the
// next run's emptying then waited for the disk. Closing the second descriptor spends that guard
// on the empty file. Without /proc the file is emptied through its own descriptor.
bool OutputFile::empty_now() {
  const std::string same_file = "/proc/self/fd/" + std::to_string(fd_);
  if (const int other = ::open(same_file.c_str(), kWriteFlags); other >= 0) {
    struct stat seen {};
    const bool emptied = fstat(other, &seen) == 0 && seen.st_dev == identity_.st_dev &&
                         seen.st_ino == identity_.st_ino && ftruncate(other, 0) == 0;
    ::close(other);
    if (emptied) return true;
  }
  return ftruncate(fd_, 0) == 0;
}

void OutputFile::discard() {
  if (fd_ < 0) return;
  stop_writing_thread();
  if (created_) {
    // Only if the name still leads to the file this run made.
    const std::string &made = created_target_.empty() ? path_ : created_target_;
    struct stat now {};
    if (lstat(made.c_str(), &now) == 0 && now.st_dev == identity_.st_dev && now.st_ino == identity_.st_ino) {
      unlink(made.c_str());
    }
  }
  if (!is_standard_error()) ::close(fd_);
  fd_ = -1;
  used_ = 0;
}

// The buffer holds whole lines only (writers hand over whole lines), so a reader of a shared
// stream such as standard error never sees one cut by another writer: a line that does not fit
// goes after what the buffer holds, and one longer than the buffer goes on its own.
void OutputFile::write_with_room(std::string_view bytes) {
  if (fd_ < 0) return;
  if (failed()) {
    request_stop();  // the writing thread's failure, seen by the run's thread
    return;
  }
  if (bytes.size() >= kBufferSize - used_) write_out();
  if (failed()) return;
  if (bytes.size() < kBufferSize) {
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  } else {
    write_now(bytes);
  }
  if (write_through_) write_out();
}

char *OutputFile::line_room_after_write_out(std::size_t most) {
  if (failed()) request_stop();
  if (write_through_ || fd_ < 0 || failed() || most >= kBufferSize) return nullptr;
  write_out();
  return failed() ? nullptr : buffer_.get();
}

void OutputFile::write_out() {
  if (used_ == 0) return;
  if (!by_thread_ || write_through_ || !start_writing_thread()) {
    write_now(std::string_view(buffer_.get(), used_));
    used_ = 0;
    return;
  }
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return handed_ == 0; });
    std::swap(buffer_, spare_);
    handed_ = used_;
  }
  changed_.notify_all();
  used_ = 0;
}

bool OutputFile::start_writing_thread() {
  if (writer_.joinable()) return true;
  spare_.reset(new char[kBufferSize]);
  // Without a thread to be had, the run writes its buffers itself.
  by_thread_ = start_background_thread(writer_, [this] { write_handed(); });
  return by_thread_;
}

void OutputFile::write_handed() {
  std::unique_lock lock(mutex_);
  if (emptying_) {
    lock.unlock();
    if (!empty_now()) {
      failed_errno_ = errno;  // nothing is written after it
      request_stop();
    }
    lock.lock();
    emptying_ = false;
    changed_.notify_all();
  }
  for (;;) {
    changed_.wait(lock, [this] { return handed_ != 0 || stopping_; });
    if (handed_ == 0) return;
    const std::string_view bytes(spare_.get(), handed_);
    lock.unlock();
    write_all(bytes);
    if (failed()) request_stop();  // at once: the other outputs do not run on meanwhile
    lock.lock();
    handed_ = 0;
    changed_.notify_all();
  }
}

void OutputFile::wait_written() {
  if (!writer_.joinable()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return handed_ == 0 && !emptying_; });
}

void OutputFile::stop_writing_thread() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
  stopping_ = false;
}

void OutputFile::flush() {
  write_out();
  wait_written();
  if (failed()) request_stop();
}

// By the run's thread, which asks the run to stop on a failure (write_now), or by the writing
// thread, whose failure the run's thread sees at the next buffer it hands over.
void OutputFile::write_all(std::string_view bytes) {
  if (failed()) return;
  if (const int result = write_fully(fd_, kind_, bytes); result != 0) failed_errno_ = result;
}

void OutputFile::write_now(std::string_view bytes) {
  wait_written();
  write_all(bytes);
  if (failed()) request_stop();
}

bool OutputFile::close() {
  if (fd_ < 0) return !failed();
  write_out();
  stop_writing_thread();
  if (!is_standard_error() && ::close(fd_) != 0 && !failed()) failed_errno_ = errno;
  fd_ = -1;
  return !failed();
}

bool OutputFile::reader_gone() const {
  return failed_errno_ == EPIPE;
}

std::string OutputFile::failure() const {
  if (failed_errno_ == kStalled) return "cannot finish '" + sim::printable(path_) + "': " + stalled_reason();
  return "cannot write '" + sim::printable(path_) + "': " + std::strerror(failed_errno_);
}

}  // namespace potlamp::tool
