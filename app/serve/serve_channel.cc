#include "serve/serve_channel.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "atomic_file_writer.h"

extern char** environ;

namespace korvo_diag {
namespace {

// The folder for the redirect page: the user's runtime folder when it is usable.
std::string RedirectFolder(const std::string& home) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && access(runtime, W_OK | X_OK) == 0) return runtime;
  return home;
}

std::string RedirectPage(const std::string& url) {
  return "<!DOCTYPE html>\n<meta charset=\"utf-8\">\n<meta name=\"referrer\" "
         "content=\"no-referrer\">\n"
         "<meta http-equiv=\"refresh\" content=\"0; url=" +
         url + "\">\n<title>Advanced Diagnostics</title>\n<a href=\"" + url +
         "\">Advanced Diagnostics</a>\n";
}

}  // namespace

ServeChannel::ServeChannel(PageFiles files, PageSecrets secrets, uint16_t port, bool open_browser,
                           std::string home)
    : port_(port),
      open_browser_(open_browser),
      home_(std::move(home)),
      server_(std::move(files), std::move(secrets), [this](std::string text, uint64_t page) {
        // Server thread: the host is reached only through its main loop.
        host_.loop->PostClosure([this, text = std::move(text), page] {
          // A page that was taken over has nothing more to say.
          if (server_.IsCurrentPage(page)) host_.deliver_page_text(text);
          server_.Delivered(text.size());
        });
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
  printf("Advanced Diagnostics: %s\n(the link works once; Ctrl-C stops korvo-diag)\n", url.c_str());
  fflush(stdout);
  if (open_browser_) OpenBrowser(url);
  return true;
}

void ServeChannel::Send(const std::string& text) { server_.Send(text); }

void ServeChannel::Stop() {
  server_.Stop();
  if (!redirect_file_.empty()) unlink(redirect_file_.c_str());
  redirect_file_.clear();
}

void ServeChannel::OpenBrowser(const std::string& url) {
  const std::string path =
      RedirectFolder(home_) + "/korvo-diag-open-" + std::to_string(server_.port()) + ".html";
  int error = 0;
  if (!host::WriteFileAtomically(path, RedirectPage(url), 0600, &error)) {
    fprintf(stderr, "korvo-diag: cannot write %s (%s); open the address above by hand\n",
            path.c_str(), strerror(error));
    return;
  }
  redirect_file_ = path;
  // The child must take Ctrl-C as usual, not inherit the signals main() blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  char program[] = "xdg-open";
  std::string argument = path;
  char* argv[] = {program, argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program, nullptr, &attributes, argv, environ) != 0) {
    fprintf(stderr, "korvo-diag: could not start xdg-open; open the address above by hand\n");
  }
  posix_spawnattr_destroy(&attributes);
}

}  // namespace korvo_diag
