#include "run/run_signals.h"

#include <initializer_list>

namespace potlamp::tool {
namespace {

StopFlag g_stop = 0;
volatile std::sig_atomic_t g_continued = 0;

void on_stop_signal(int) {
  g_stop = 1;
}
void on_continue(int) {
  g_continued = 1;
}

// SA_RESTART: a write to a slow reader that a signal interrupts goes on instead of failing with
// EINTR (waits for keys or for the wall clock are never restarted, so they still end at once).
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
  g_stop = 1;
}

bool take_continued() {
  const bool was = g_continued != 0;
  g_continued = 0;
  return was;
}

void install_run_signal_handlers() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) handle(signal_number, on_stop_signal);
  handle(SIGCONT, on_continue);
}

}  // namespace potlamp::tool
