// Installed and ScopedStep: one step of setting the host up, undone when the object goes. A
// class that declares them as members in set-up order gets the reverse order on destruction
// from the language, so the two orders cannot drift apart.
//
// Thread-safety: the thread that owns the enclosing object.
#ifndef APP_SCOPED_INSTALL_H_
#define APP_SCOPED_INSTALL_H_

#include <functional>
#include <utility>

namespace korvo_diag {

// A service in one of the host runtime's slots (host::Install*); the slot is emptied again.
template <typename Service>
class Installed {
 public:
  using Installer = void (*)(Service*);

  Installed(Installer install, Service* service) : install_(install) { install_(service); }
  ~Installed() { install_(nullptr); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

 private:
  const Installer install_;
};

// Any other pair: `set_up` runs now, `undo` on destruction.
class ScopedStep {
 public:
  ScopedStep(const std::function<void()>& set_up, std::function<void()> undo)
      : undo_(std::move(undo)) {
    set_up();
  }
  ~ScopedStep() { undo_(); }
  ScopedStep(const ScopedStep&) = delete;
  ScopedStep& operator=(const ScopedStep&) = delete;

 private:
  const std::function<void()> undo_;
};

}  // namespace korvo_diag

#endif  // APP_SCOPED_INSTALL_H_
