// Threads that work beside the run (an output file's writing, the writers the relay feeds).
#pragma once

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>
#include <utility>

namespace potlamp::tool {

// Starts `work` on `thread` with every signal blocked there: the run's signals stay with the
// run's own thread, where they cut a wait short. False when the system gives no thread.
template <class Work>
bool start_background_thread(std::thread &thread, Work &&work) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  bool started = true;
  try {
    thread = std::thread(std::forward<Work>(work));
  } catch (const std::system_error &) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

}  // namespace potlamp::tool
