#include "run/run_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <initializer_list>

namespace potlamp::tool {
namespace {

StopFlag g_stop = 0;
StopFlag g_stop_signal = 0;
volatile std::sig_atomic_t g_continued = 0;
// Read end and write end of the pipe that a stop makes readable, for waits that poll.
int g_stop_pipe[2] = {-1, -1};

void note_stop() {
  g_stop = 1;
  if (g_stop_pipe[1] >= 0) {
    const char byte = 1;
    (void)!write(g_stop_pipe[1], &byte, 1);  // async-signal-safe; a full pipe is readable already
  }
}

void on_stop_signal(int signal_number) {
  if (g_stop_signal == 0) g_stop_signal = signal_number;
  note_stop();
}
void on_continue(int) {
  g_continued = 1;
}

// SA_RESTART: a write to a slow reader that a signal interrupts goes on instead of failing with
// EINTR (waits for keys or for the wall clock are never restarted, so they still end at once).
// A write that may wait for ever polls the stop pipe with its descriptor instead
// (outputs/descriptor_write.h), so a stop always ends it.
void handle(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

const StopFlag &stop_requested() {
  return g_stop;
}

void request_stop() {
  note_stop();
}

int stop_descriptor() {
  return g_stop_pipe[0];
}

const char *stop_cause() {
  switch (g_stop_signal.load()) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGPIPE:
      return "SIGPIPE";
    default:
      return nullptr;
  }
}

bool take_continued() {
  const bool was = g_continued != 0;
  g_continued = 0;
  return was;
}

void note_continued() {
  g_continued = 1;
}

void install_run_signal_handlers() {
  if (g_stop_pipe[0] < 0 && pipe2(g_stop_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    g_stop_pipe[0] = g_stop_pipe[1] = -1;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) handle(signal_number, on_stop_signal);
  handle(SIGCONT, on_continue);
}

}  // namespace potlamp::tool
