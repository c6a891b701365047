#include "netdiag/name_server_lookup.h"

#include <ares.h>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include "loop/runner_queue.h"
#include "loop/wakeup_fd.h"
#include "netdiag/cares_lookup.h"

namespace host::linux_host::netdiag {
namespace {

constexpr int kMaxAddresses = 32;
constexpr size_t kHeaderSize = 12;

bool IsAddress(const std::string& text) {
  in6_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1 ||
         inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

std::vector<std::string> AddressesOf(int type, const unsigned char* reply, int length) {
  std::vector<std::string> addresses;
  char text[INET6_ADDRSTRLEN] = {};
  int count = kMaxAddresses;
  if (type == ns_t_a) {
    ares_addrttl found[kMaxAddresses];
    if (ares_parse_a_reply(reply, length, nullptr, found, &count) != ARES_SUCCESS) return {};
    for (int i = 0; i < count; ++i) {
      if (inet_ntop(AF_INET, &found[i].ipaddr, text, sizeof(text))) addresses.push_back(text);
    }
  } else {
    ares_addr6ttl found[kMaxAddresses];
    if (ares_parse_aaaa_reply(reply, length, nullptr, found, &count) != ARES_SUCCESS) return {};
    for (int i = 0; i < count; ++i) {
      if (inet_ntop(AF_INET6, &found[i].ip6addr, text, sizeof(text))) addresses.push_back(text);
    }
  }
  return addresses;
}

double MsSince(SteadyTime start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// One question to one server on a channel of its own: sharing a socket between A and AAAA would
// let the port-unreachable error that ends one question be taken by the other's send, leaving
// the first to time out. Lives on the lookup's thread.
struct Question {
  std::unique_ptr<CaresChannel> channel;  // null when the server's address cannot be asked
  ServerReply reply;
  bool pending = false;

  void Ask(const std::string& server, const std::string& host, int type, SteadyTime start) {
    channel = CaresChannel::ForServer(server, NameServerLookup::kServerWait);
    if (channel == nullptr) return;
    pending = true;
    channel->Query(host, type,
                   [this, type, start](int /*status*/, const unsigned char* data, int length) {
                     reply.ms = MsSince(start);
                     if (data != nullptr && length >= static_cast<int>(kHeaderSize)) {
                       reply.replied = true;
                       reply.rcode = data[3] & 0x0f;
                       if (reply.rcode == ns_r_noerror) {
                         reply.addresses = AddressesOf(type, data, length);
                       }
                     }
                     pending = false;
                   });
  }

  // Still open when the run gives up: unanswered at `ms`.
  void GiveUp(double ms) {
    if (pending) reply.ms = ms;
  }
};

// Waits for the channels' sockets and time-outs, or `wakeup`, until `deadline`.
void PollOnce(std::vector<Question>& questions, WakeupFd& wakeup, SteadyTime deadline) {
  std::vector<pollfd> fds{{wakeup.fd(), POLLIN, 0}};
  std::vector<size_t> first(questions.size() + 1, 0);
  std::optional<SteadyTime> wake = deadline;
  for (size_t i = 0; i < questions.size(); ++i) {
    first[i] = fds.size();
    if (!questions[i].pending) continue;
    questions[i].channel->AppendPollFds(&fds);
    const std::optional<SteadyTime> next = questions[i].channel->NextTimeout();
    if (next && *next < *wake) wake = next;
  }
  first[questions.size()] = fds.size();
  if (poll(fds.data(), fds.size(), PollTimeoutMs(wake)) > 0 && fds[0].revents != 0) {
    wakeup.Drain();
  }
  for (size_t i = 0; i < questions.size(); ++i) {
    if (!questions[i].pending) continue;
    questions[i].channel->Process(
        std::vector<pollfd>(fds.begin() + static_cast<std::ptrdiff_t>(first[i]),
                            fds.begin() + static_cast<std::ptrdiff_t>(first[i + 1])));
  }
}

}  // namespace

std::vector<std::string> NameServersOf(std::istream& resolv_conf) {
  std::vector<std::string> servers;
  std::string line;
  while (std::getline(resolv_conf, line)) {
    std::istringstream words(line.substr(0, line.find_first_of("#;")));
    std::string keyword;
    std::string server;
    if (words >> keyword >> server && keyword == "nameserver") servers.push_back(server);
  }
  return servers;
}

std::string ResponseCodeText(int rcode) {
  switch (rcode) {
    case ns_r_noerror:
      return "NOERROR";
    case ns_r_formerr:
      return "FORMERR";
    case ns_r_servfail:
      return "SERVFAIL";
    case ns_r_nxdomain:
      return "NXDOMAIN";
    case ns_r_notimpl:
      return "NOTIMP";
    case ns_r_refused:
      return "REFUSED";
    default:
      return "RCODE" + std::to_string(rcode);
  }
}

NameServerAnswer JudgeServer(const std::string& server, const ServerReply& a,
                             const ServerReply& aaaa) {
  NameServerAnswer answer;
  answer.server = server;
  answer.addresses = a.addresses;
  answer.addresses.insert(answer.addresses.end(), aaaa.addresses.begin(), aaaa.addresses.end());
  const ServerReply* replies[] = {&a, &aaaa};
  const auto first_with = [&](int rcode) -> const ServerReply* {
    for (const ServerReply* reply : replies) {
      if (reply->replied && reply->rcode == rcode) return reply;
    }
    return nullptr;
  };
  const ServerReply* missing = first_with(ns_r_nxdomain);
  if (missing == nullptr) missing = first_with(ns_r_noerror);
  const ServerReply* decisive = nullptr;
  if (!answer.addresses.empty()) {
    answer.outcome = NameServerOutcome::kAnswered;
    decisive = first_with(ns_r_noerror);
  } else if (missing != nullptr) {
    answer.outcome = NameServerOutcome::kNotFound;
    decisive = missing;
  } else {
    for (const ServerReply* reply : replies) {
      if (reply->replied && decisive == nullptr) decisive = reply;
    }
    answer.outcome = decisive ? NameServerOutcome::kRefused : NameServerOutcome::kNoAnswer;
  }
  answer.answer = decisive ? ResponseCodeText(decisive->rcode) : "";
  // The time the server took to say what it said; a silent server's is the wait it had.
  answer.ms = 0;
  for (const ServerReply* reply : replies) {
    if (reply->replied || decisive == nullptr) answer.ms = std::max(answer.ms, reply->ms);
  }
  return answer;
}

struct NameServerLookup::Shared {
  // Delivers the record unless closed; a Close on another thread waits for a delivery in
  // progress, and returns at once from inside it.
  void Deliver(const NameLookupRecord& record) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!closed) callback(record);
    closed = true;
  }
  void Close() {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      closed = true;
    }
    stopping = true;
    wakeup.Signal();
  }

  explicit Shared(NameLookupCallback done) : callback(std::move(done)) {}

  std::recursive_mutex mutex;
  const NameLookupCallback callback;
  bool closed = false;  // guarded by mutex
  std::atomic<bool> stopping{false};
  WakeupFd wakeup;
};

bool NameServerLookup::Start(const std::string& host, NameLookupCallback callback) {
  if (shared_ != nullptr || host.empty() || callback == nullptr) return false;
  std::vector<std::string> servers;
  if (!IsAddress(host)) {
    std::ifstream file(resolv_conf_.empty() ? "/etc/resolv.conf" : resolv_conf_);
    servers = NameServersOf(file);
  }
  const auto shared = std::make_shared<Shared>(std::move(callback));
  // Held until shared_ and thread_ are set: a callback that releases this lookup needs both.
  std::lock_guard<std::recursive_mutex> hold(shared->mutex);
  try {
    thread_ = std::thread([shared, host, servers] { Run(shared, host, servers); });
  } catch (const std::system_error&) {
    return false;
  }
  shared_ = shared;
  return true;
}

void NameServerLookup::Run(const std::shared_ptr<Shared>& shared, const std::string& host,
                           const std::vector<std::string>& servers) {
  NameLookupRecord record;
  record.host = host;
  record.literal = IsAddress(host);
  const SteadyTime start = SteadyClock::now();
  // Question 2i asks server i for A, 2i + 1 for AAAA; sized once, so the answers' pointers hold.
  std::vector<Question> questions(2 * servers.size());
  for (size_t i = 0; i < questions.size(); ++i) {
    questions[i].Ask(servers[i / 2], host, i % 2 == 0 ? ns_t_a : ns_t_aaaa, start);
  }
  // A little beyond the channels' own wait, which is what normally ends a silent server.
  const SteadyTime deadline = start + kServerWait + std::chrono::milliseconds(200);
  const auto open = [&questions] {
    return std::any_of(questions.begin(), questions.end(),
                       [](const Question& question) { return question.pending; });
  };
  while (open() && !shared->stopping && SteadyClock::now() < deadline) {
    PollOnce(questions, shared->wakeup, deadline);
  }
  if (shared->stopping) return;
  const double elapsed = MsSince(start);
  for (Question& question : questions) question.GiveUp(elapsed);
  for (size_t i = 0; i < servers.size(); ++i) {
    record.servers.push_back(
        JudgeServer(servers[i], questions[2 * i].reply, questions[2 * i + 1].reply));
  }
  questions.clear();
  shared->Deliver(record);
}

void NameServerLookup::Stop() {
  if (shared_ != nullptr) shared_->Close();
}

void NameServerLookup::Release() {
  Stop();
  if (thread_.joinable()) {
    // From inside the callback the thread is this one; it ends as soon as the callback returns.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  delete this;
}

NameServerLookup::~NameServerLookup() = default;

}  // namespace host::linux_host::netdiag
