#include "serve_channel.h"

#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

extern char** environ;

namespace korvo_diag {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

bool BlockStopSignals() {
  const sigset_t signals = StopSignals();
  return pthread_sigmask(SIG_BLOCK, &signals, nullptr) == 0;
}

ServeChannel::ServeChannel(PageFiles files, uint16_t port, bool open_browser)
    : port_(port),
      open_browser_(open_browser),
      server_(std::move(files), NewPageToken(), [this](std::string text) {
        // Server thread: the host is reached only through its main loop.
        host_.post_to_main([this, text = std::move(text)] { host_.deliver_page_text(text); });
      }) {}

ServeChannel::~ServeChannel() { Stop(); }

bool ServeChannel::Start(Host host) {
  host_ = std::move(host);
  const sigset_t signals = StopSignals();
  signal_fd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd_ < 0) {
    perror("korvo-diag: signalfd");
    return false;
  }
  host_.watch_readable(signal_fd_, [this] { OnStopSignal(); });
  std::string error;
  if (!server_.Start(port_, &error)) {
    fprintf(stderr, "korvo-diag: %s\n", error.c_str());
    Stop();
    return false;
  }
  const std::string url = server_.Url();
  printf("Advanced Diagnostics: %s\n(Ctrl-C stops korvo-diag)\n", url.c_str());
  fflush(stdout);
  if (open_browser_) OpenBrowser(url);
  return true;
}

void ServeChannel::Send(const std::string& text) { server_.Send(text); }

void ServeChannel::Stop() {
  server_.Stop();
  if (signal_fd_ < 0) return;
  host_.stop_watching(signal_fd_);
  close(signal_fd_);
  signal_fd_ = -1;
}

void ServeChannel::OnStopSignal() {
  signalfd_siginfo info{};
  while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
  }
  fprintf(stderr, "korvo-diag: stopping\n");
  host_.quit();
}

void ServeChannel::OpenBrowser(const std::string& url) const {
  // The child must take Ctrl-C as usual, not inherit our blocked signals.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  char program[] = "xdg-open";
  std::string argument = url;
  char* argv[] = {program, argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program, nullptr, &attributes, argv, environ) != 0) {
    fprintf(stderr, "korvo-diag: could not start xdg-open; open the address above by hand\n");
  }
  posix_spawnattr_destroy(&attributes);
}

}  // namespace korvo_diag
