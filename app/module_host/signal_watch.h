// SignalWatch: SIGINT and SIGTERM as events of the main loop instead of a sudden death, so the
// host can end the module as it does at "!quit" (stop the tasks, notify, save the memory log).
//
// Block() must run on the main thread before any other thread exists: the threads started
// later inherit the blocked mask, so the signals wait on the descriptor for the loop. After
// the first signal has been taken, both signals get their default action back, so a second
// one ends the process at once even when the shutdown hangs.
//
// Thread-safety: main thread only. Owns its descriptor.
#ifndef APP_SIGNAL_WATCH_H_
#define APP_SIGNAL_WATCH_H_

namespace korvo_diag {

class SignalWatch {
 public:
  SignalWatch() = default;
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  ~SignalWatch();

  // Blocks SIGINT and SIGTERM and opens the descriptor that reports them; false on failure
  // (the signals then keep their default action).
  bool Block();
  // Readable when a signal is pending; -1 before Block() succeeded.
  int fd() const { return fd_; }
  // Takes the pending signal and restores the default action of both; 0 when none is pending.
  int Take();

 private:
  int fd_ = -1;
};

}  // namespace korvo_diag

#endif  // APP_SIGNAL_WATCH_H_
