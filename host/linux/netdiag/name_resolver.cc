#include "netdiag/name_resolver.h"

#include <netdb.h>

namespace host::linux_host::netdiag {
namespace {

int FamilyHint(int ip_type) {
  if (ip_type == 4) return AF_INET;
  if (ip_type == 6) return AF_INET6;
  return AF_UNSPEC;
}

}  // namespace

NameResolver::~NameResolver() { Shutdown(); }

bool NameResolver::Resolve(const std::string& name, int ip_type, bool use_cares, Completion done) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  queue_.push_back(Request{name, ip_type, use_cares, std::move(done)});
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  wake_.notify_one();
  return true;
}

void NameResolver::Shutdown() {
  std::thread thread;
  std::deque<Request> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    thread.swap(thread_);
    dropped.swap(queue_);
  }
  wake_.notify_all();
  if (thread.joinable()) thread.join();
}

void NameResolver::Run() {
  for (;;) {
    Request request;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      request = std::move(queue_.front());
      queue_.pop_front();
    }
    const Resolution resolution = request.use_cares
                                      ? ResolveWithCares(request.name, request.ip_type)
                                      : ResolveWithGetaddrinfo(request.name, request.ip_type);
    request.done(resolution);
  }
}

Resolution NameResolver::ForLiteral(const IpAddress& address, int ip_type) {
  Resolution resolution;
  const bool mismatch = (ip_type == 4 && address.family != IpFamily::kV4) ||
                        (ip_type == 6 && address.family != IpFamily::kV6);
  if (!mismatch) {
    resolution.address = address;
    return resolution;
  }
  resolution.error_code = static_cast<uint32_t>(-EAI_ADDRFAMILY);
  resolution.error_text = gai_strerror(EAI_ADDRFAMILY);
  return resolution;
}

Resolution ResolveWithGetaddrinfo(const std::string& name, int ip_type) {
  addrinfo hints{};
  hints.ai_family = FamilyHint(ip_type);
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  Resolution resolution;
  const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (status != 0 || found == nullptr) {
    const int code = status != 0 ? status : EAI_NONAME;
    resolution.error_code = static_cast<uint32_t>(-code);
    resolution.error_text = gai_strerror(code);
    return resolution;
  }
  resolution.address = IpAddress::FromSockaddr(found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  return resolution;
}

}  // namespace host::linux_host::netdiag
