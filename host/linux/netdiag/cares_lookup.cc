// The c-ares side of NameResolver: one channel per lookup, driven with poll() until the answer
// or the channel's time-out.
#include <ares.h>
#include <poll.h>

#include <mutex>
#include <vector>

#include "netdiag/name_resolver.h"

namespace host::linux_host::netdiag {
namespace {

constexpr int kTimeoutMs = 3000;  // per try
constexpr int kTries = 2;

void OnAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  auto* resolution = static_cast<Resolution*>(arg);
  if (status == ARES_SUCCESS && result != nullptr && result->nodes != nullptr) {
    resolution->address =
        IpAddress::FromSockaddr(result->nodes->ai_addr, result->nodes->ai_addrlen);
  } else {
    resolution->error_code = static_cast<uint32_t>(status == ARES_SUCCESS ? ARES_ENODATA : status);
    resolution->error_text = ares_strerror(static_cast<int>(resolution->error_code));
  }
  if (result != nullptr) ares_freeaddrinfo(result);
}

void Drive(ares_channel channel) {
  for (;;) {
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int mask = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(mask, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(mask, i)) events |= POLLOUT;
      if (events != 0) fds.push_back(pollfd{sockets[i], events, 0});
    }
    timeval wait{};
    const timeval* next = ares_timeout(channel, nullptr, &wait);
    if (next == nullptr && fds.empty()) return;  // the answer came
    const int wait_ms =
        next == nullptr ? kTimeoutMs : static_cast<int>(next->tv_sec * 1000 + next->tv_usec / 1000);
    if (poll(fds.data(), fds.size(), wait_ms) <= 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // lets time-outs fire
      continue;
    }
    for (const pollfd& fd : fds) {
      ares_process_fd(channel,
                      (fd.revents & (POLLIN | POLLERR | POLLHUP)) ? fd.fd : ARES_SOCKET_BAD,
                      (fd.revents & POLLOUT) ? fd.fd : ARES_SOCKET_BAD);
    }
  }
}

}  // namespace

Resolution ResolveWithCares(const std::string& name, int ip_type) {
  static std::once_flag library_ready;
  std::call_once(library_ready, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  Resolution resolution;
  ares_options options{};
  options.timeout = kTimeoutMs;
  options.tries = kTries;
  ares_channel channel = nullptr;
  const int status = ares_init_options(&channel, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
  if (status != ARES_SUCCESS) {
    resolution.error_code = static_cast<uint32_t>(status);
    resolution.error_text = ares_strerror(status);
    return resolution;
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = ip_type == 4 ? AF_INET : ip_type == 6 ? AF_INET6 : AF_UNSPEC;
  ares_getaddrinfo(channel, name.c_str(), nullptr, &hints, OnAnswer, &resolution);
  Drive(channel);
  ares_destroy(channel);
  return resolution;
}

}  // namespace host::linux_host::netdiag
