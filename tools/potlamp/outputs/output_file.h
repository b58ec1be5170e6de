// A file the run writes (--trace, --vcd, --junit). Opening never truncates: every output is
// opened and checked first, and only then emptied, so a refused run destroys nothing. A file
// that did not exist before is created, and only such a file is removed again when the run is
// refused before it starts; a device, a FIFO or a file that was there before never is.
// Writes go through a buffer; the first one that fails is remembered with the system's reason
// and asks the run to stop (see run_signals.h), and nothing more is written after it.
// A regular file's full buffers are written by a thread of the file's own while the run fills
// the other buffer: the kernel's copy of a trace or VCD (hundreds of megabytes an hour) runs
// beside the simulation. Standard error, pipes and devices are written by the caller, in order
// with what else goes there and with the failure seen at once.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "outputs/descriptor_write.h"

namespace potlamp::tool {

class OutputFile {
 public:
  // `option` names the file in messages ("--trace"); the path "-" stands for standard error.
  OutputFile(std::string option, std::string path);
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile();

  const std::string &option() const { return option_; }
  const std::string &path() const { return path_; }
  bool is_open() const { return fd_ >= 0; }
  bool is_standard_error() const { return path_ == "-"; }
  // What the path resolved to when it was opened (device and inode tell one file).
  const struct stat &identity() const { return identity_; }

  // Opens (or creates) the file without truncating it; a FIFO's open waits for its reader, until
  // the run is stopped. On failure `*error` says why.
  bool open(std::string *error);
  // Empties a regular file that existed before; other kinds are written as they are. The file's
  // own thread empties it before it writes anything: emptying the last run's hundreds of
  // megabytes takes tens of milliseconds, which the run spends running instead. A failure then
  // shows as the file's first failed write; without a thread, it is emptied here.
  bool truncate(std::string *error);
  // The run is refused before it starts: closes, and removes the file if this run created it.
  void discard();

  // Appends to the buffer; a full buffer is written out (each write, after write_through(true):
  // for a stream someone watches live). Does nothing after a failed write.
  // The writers hand over a line at a time, hundreds of thousands a second: the common case is
  // one copy, here where it can be inlined.
  void write(std::string_view bytes) {
    if (bytes.size() < kBufferSize - used_ && !write_through_ && fd_ >= 0 && !failed()) {
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    write_with_room(bytes);
  }
  // For a writer that formats a line in place: room in the buffer for a line of at most `most`
  // bytes (what the buffer holds is written out first when it lacks that room), handed over
  // with wrote(). Null when the line must go through write() instead: the file writes through,
  // has failed or is closed, or the line could be as long as the buffer.
  char *line_room(std::size_t most) {
    if (most < kBufferSize - used_ && !write_through_ && fd_ >= 0 && !failed()) return buffer_.get() + used_;
    return line_room_after_write_out(most);
  }
  // The line formatted in line_room()'s room is `size` bytes long.
  void wrote(std::size_t size) { used_ += size; }
  void write_through(bool on) { write_through_ = on; }
  // Writes out the buffer now, and returns when it is written.
  void flush();
  // Hands the buffer over to be written now, without waiting for it.
  void hand_over() { write_out(); }
  // Writes out the buffer and closes. False when any write failed (the reason in failure()).
  bool close();

  bool failed() const { return failed_errno_.load(std::memory_order_relaxed) != 0; }
  // The reader of a pipe went away: not an error of the run, it ends it quietly.
  bool reader_gone() const;
  // "cannot write 'PATH': <the system's reason>".
  std::string failure() const;

 private:
  // With writes of a megabyte, writing the file, emptying it for the next run and closing it
  // took about half the system time that 64 KiB writes did (measured on a 1 h trace).
  static constexpr std::size_t kBufferSize = 1 << 20;
  void write_with_room(std::string_view bytes);
  char *line_room_after_write_out(std::size_t most);
  // Hands the buffer to the writing thread (or writes it, when the file has none).
  void write_out();
  // False when no thread can be started: the caller then writes.
  bool start_writing_thread();
  // The writing thread's loop.
  void write_handed();
  // Returns when the writing thread has written all it was handed.
  void wait_written();
  void stop_writing_thread();
  void write_all(std::string_view bytes);
  // Empties the file (see truncate()); false, with errno, when it cannot.
  bool empty_now();
  // Writes `bytes` after what the thread was handed, and asks the run to stop on a failure.
  void write_now(std::string_view bytes);

  std::string option_;
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  DescriptorKind kind_;
  std::string created_target_;  // the file made through a dangling link, which discard() removes
  struct stat identity_ {};
  std::unique_ptr<char[]> buffer_{new char[kBufferSize]};
  std::size_t used_ = 0;
  bool write_through_ = false;
  std::atomic<int> failed_errno_ = 0;  // or kStalled

  // The writing thread, started at the first full buffer of a regular file (or to empty it): it
  // writes `handed_` bytes of `spare_` while the run fills `buffer_`.
  bool by_thread_ = false;
  std::unique_ptr<char[]> spare_;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t handed_ = 0;  // under mutex_
  bool emptying_ = false;   // under mutex_: the thread empties the file before it writes
  bool stopping_ = false;   // under mutex_
};

}  // namespace potlamp::tool
