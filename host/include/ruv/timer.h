// Ruv::CTimer: repeating timers on the host's main thread, for objects that take timer
// callbacks (Ruv::CTimerProc). A class derives from CTimer, starts timers with SetTimer and is
// called back through OnTimer with the id of the timer that fired.
//
//   class Poller : public Ruv::CTimer {
//     void Start() { timer_ = SetTimer(5000); }
//     void OnTimer(Ruv::CTimerID id) override { if (id == timer_) Poll(); }
//     Ruv::CTimerID timer_ = Ruv::kNoTimer;
//   };
//
// Built on the host task library: without an installed scheduler SetTimer returns kNoTimer.
// Destroying a CTimer kills its timers; a timer never calls back into a destroyed object.
//
// Thread-safety: main thread only.
#ifndef HOST_INCLUDE_RUV_TIMER_H_
#define HOST_INCLUDE_RUV_TIMER_H_

#include <cstdint>
#include <map>
#include <memory>

namespace korvotask {
class ITask;
}  // namespace korvotask

namespace Ruv {

using CTimerID = uint64_t;
inline constexpr CTimerID kNoTimer = 0;

class CTimerProc {
 public:
  virtual ~CTimerProc() = default;
  // A timer of this object fired.
  virtual void OnTimer(CTimerID id) = 0;
};

class CTimer : public CTimerProc {
 public:
  CTimer();
  ~CTimer() override;
  CTimer(const CTimer&) = delete;
  CTimer& operator=(const CTimer&) = delete;

  // Starts a timer that fires every `period_ms` (at least 1), first after one period.
  CTimerID SetTimer(uint32_t period_ms);
  // Stops the timer; unknown ids and kNoTimer are ignored.
  void KillTimer(CTimerID id);
  bool IsTimerRunning(CTimerID id) const { return timers_.count(id) != 0; }

 private:
  // Shared with the timer tasks, which call back only while it points at this object.
  struct Owner {
    CTimer* timer;
  };

  std::shared_ptr<Owner> owner_;
  std::map<CTimerID, std::shared_ptr<korvotask::ITask>> timers_;
  CTimerID nextId_ = 1;
};

}  // namespace Ruv

#endif  // HOST_INCLUDE_RUV_TIMER_H_
