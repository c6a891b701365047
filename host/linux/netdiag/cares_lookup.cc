#include "netdiag/cares_lookup.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace host::linux_host::netdiag {
namespace {

constexpr std::chrono::milliseconds kTryTimeout(3000);
constexpr int kTries = 2;

// The one place that reads c-ares' codes.
SniffError ErrorOf(int status) {
  switch (status) {
    case ARES_ETIMEOUT:
    case ARES_ECONNREFUSED:
      return SniffError::kNameServerUnreachable;
    case ARES_ENOMEM:
    case ARES_EFILE:
    case ARES_ENOTINITIALIZED:
    case ARES_EDESTRUCTION:
      return SniffError::kResolverUnavailable;
    default:
      return SniffError::kResolveFailed;
  }
}

Resolution Failure(int status) {
  Resolution resolution;
  resolution.error = ErrorOf(status);
  resolution.error_text = ares_strerror(status);
  return resolution;
}

void EnsureLibrary() {
  static std::once_flag library_ready;
  std::call_once(library_ready, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

void OnAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  std::unique_ptr<CaresChannel::Answer> answer(static_cast<CaresChannel::Answer*>(arg));
  const bool found = status == ARES_SUCCESS && result != nullptr && result->nodes != nullptr;
  Resolution resolution =
      found ? Resolution() : Failure(status == ARES_SUCCESS ? ARES_ENODATA : status);
  if (found) {
    resolution.address = IpAddress::FromSockaddr(result->nodes->ai_addr, result->nodes->ai_addrlen);
  }
  if (result != nullptr) ares_freeaddrinfo(result);
  // The channel is being destroyed: its owner has abandoned every lookup.
  if (status != ARES_EDESTRUCTION) (*answer)(resolution);
}

void OnName(void* arg, int status, int /*timeouts*/, char* node, char* /*service*/) {
  std::unique_ptr<CaresChannel::Answer> answer(static_cast<CaresChannel::Answer*>(arg));
  const bool found = status == ARES_SUCCESS && node != nullptr;
  Resolution resolution = found ? Resolution() : Failure(status);
  if (found) resolution.name = node;
  if (status != ARES_EDESTRUCTION) (*answer)(resolution);
}

void OnQuery(void* arg, int status, int /*timeouts*/, unsigned char* reply, int length) {
  std::unique_ptr<CaresChannel::RawAnswer> answer(static_cast<CaresChannel::RawAnswer*>(arg));
  if (status != ARES_EDESTRUCTION) (*answer)(status, reply, reply != nullptr ? length : 0);
}

}  // namespace

std::unique_ptr<CaresChannel> CaresChannel::ForServer(const std::string& server,
                                                      std::chrono::milliseconds wait) {
  EnsureLibrary();
  ares_addr_node node{};
  if (inet_pton(AF_INET, server.c_str(), &node.addr.addr4) == 1) {
    node.family = AF_INET;
  } else if (inet_pton(AF_INET6, server.c_str(), &node.addr.addr6) == 1) {
    node.family = AF_INET6;
  } else {
    return nullptr;
  }
  ares_options options{};
  options.timeout = static_cast<int>(wait.count());
  options.tries = 1;
  // The reply itself is the finding, SERVFAIL and REFUSED included.
  options.flags = ARES_FLAG_NOCHECKRESP | ARES_FLAG_NOSEARCH;
  std::unique_ptr<CaresChannel> channel(new CaresChannel(Unset{}));
  if (ares_init_options(&channel->channel_, &options,
                        ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_FLAGS) != ARES_SUCCESS) {
    channel->channel_ = nullptr;
    return nullptr;
  }
  if (ares_set_servers(channel->channel_, &node) != ARES_SUCCESS) return nullptr;
  return channel;
}

CaresChannel::CaresChannel(const std::string& resolv_conf) {
  EnsureLibrary();
  ares_options options{};
  options.timeout = static_cast<int>(kTryTimeout.count());
  options.tries = kTries;
  int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
  if (!resolv_conf.empty()) {
    options.resolvconf_path = const_cast<char*>(resolv_conf.c_str());
    mask |= ARES_OPT_RESOLVCONF;
  }
  init_status_ = ares_init_options(&channel_, &options, mask);
  if (init_status_ != ARES_SUCCESS) channel_ = nullptr;
}

CaresChannel::~CaresChannel() {
  if (channel_ != nullptr) ares_destroy(channel_);
}

void CaresChannel::Lookup(const std::string& name, int ip_type, Answer answer) {
  if (channel_ == nullptr) {
    answer(Failure(init_status_));
    return;
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = ip_type == 4 ? AF_INET : ip_type == 6 ? AF_INET6 : AF_UNSPEC;
  ares_getaddrinfo(channel_, name.c_str(), nullptr, &hints, OnAnswer,
                   new Answer(std::move(answer)));
}

void CaresChannel::LookupName(const IpAddress& address, Answer answer) {
  if (channel_ == nullptr) {
    answer(Failure(init_status_));
    return;
  }
  ares_getnameinfo(channel_, address.sockaddr_ptr(), address.length,
                   ARES_NI_LOOKUPHOST | ARES_NI_NAMEREQD, OnName, new Answer(std::move(answer)));
}

void CaresChannel::Query(const std::string& name, int type, RawAnswer answer) {
  if (channel_ == nullptr) {
    answer(init_status_, nullptr, 0);
    return;
  }
  ares_query(channel_, name.c_str(), ns_c_in, type, OnQuery, new RawAnswer(std::move(answer)));
}

void CaresChannel::AppendPollFds(std::vector<pollfd>* fds) const {
  if (channel_ == nullptr) return;
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  const int mask = ares_getsock(channel_, sockets, ARES_GETSOCK_MAXNUM);
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    short events = 0;
    if (ARES_GETSOCK_READABLE(mask, i)) events |= POLLIN;
    if (ARES_GETSOCK_WRITABLE(mask, i)) events |= POLLOUT;
    if (events != 0) fds->push_back(pollfd{sockets[i], events, 0});
  }
}

std::optional<SteadyTime> CaresChannel::NextTimeout() const {
  if (channel_ == nullptr) return std::nullopt;
  timeval wait{};
  const timeval* next = ares_timeout(channel_, nullptr, &wait);
  if (next == nullptr) return std::nullopt;
  return SteadyClock::now() + std::chrono::seconds(next->tv_sec) +
         std::chrono::microseconds(next->tv_usec);
}

void CaresChannel::Process(const std::vector<pollfd>& ready) {
  if (channel_ == nullptr) return;
  bool any = false;
  for (const pollfd& fd : ready) {
    const bool readable = (fd.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    const bool writable = (fd.revents & POLLOUT) != 0;
    if (!readable && !writable) continue;
    any = true;
    ares_process_fd(channel_, readable ? fd.fd : ARES_SOCKET_BAD,
                    writable ? fd.fd : ARES_SOCKET_BAD);
  }
  // Nothing ready: the wake was for a time-out, which this call lets fire.
  if (!any) ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

}  // namespace host::linux_host::netdiag
