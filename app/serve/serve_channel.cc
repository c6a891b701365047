#include "serve/serve_channel.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

extern char** environ;

namespace korvo_diag {
ServeChannel::ServeChannel(PageFiles files, uint16_t port, bool open_browser)
    : port_(port),
      open_browser_(open_browser),
      server_(std::move(files), NewPageToken(), [this](std::string text) {
        // Server thread: the host is reached only through its main loop.
        host_.loop->PostClosure([this, text = std::move(text)] { host_.deliver_page_text(text); });
      }) {}

ServeChannel::~ServeChannel() { Stop(); }

bool ServeChannel::Start(Host host) {
  host_ = std::move(host);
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

void ServeChannel::Stop() { server_.Stop(); }

void ServeChannel::OpenBrowser(const std::string& url) const {
  // The child must take Ctrl-C as usual, not inherit the signals main() blocked.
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
