// NameServerLookup: the INameLookup the library hands out. It reads the nameserver lines of its
// resolv.conf when started and asks every server on its own, A and AAAA at once, all servers at
// the same time, on a thread of its own (one c-ares channel per server, so that one server's
// silence or refusal is never hidden behind another's answer). The one record comes from that
// thread once every server has answered or had its kServerWait.
//
// IMPORTANT: Thread-safety: driven from one thread at a time, as the contract says; Stop and
// Release are also safe from inside the callback. The thread inherits the network namespace of
// the thread that calls Start.
#ifndef HOST_LINUX_NETDIAG_NAME_SERVER_LOOKUP_H_
#define HOST_LINUX_NETDIAG_NAME_SERVER_LOOKUP_H_

#include <chrono>
#include <istream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "netdiag/name_lookup.h"

namespace host::linux_host::netdiag {

// What one question (A or AAAA) to one server came to.
struct ServerReply {
  bool replied = false;  // the server sent a reply; its rcode is then valid
  int rcode = 0;         // the reply's response code (0 NOERROR, 2 SERVFAIL, 3 NXDOMAIN, 5 REFUSED)
  std::vector<std::string> addresses;  // of the asked family, from a NOERROR reply
  double ms = 0;                       // from the question to the reply, or to giving up
};

// The addresses of the nameserver lines, in order (comments and other lines skipped).
std::vector<std::string> NameServersOf(std::istream& resolv_conf);
// "NOERROR", "NXDOMAIN", ...; "RCODE<n>" for a code without a name.
std::string ResponseCodeText(int rcode);
// One server's outcome from its A and AAAA replies: an address wins, then a name that does not
// exist (NXDOMAIN, or NOERROR without an address), then a refusal; silence on both is no answer.
NameServerAnswer JudgeServer(const std::string& server, const ServerReply& a,
                             const ServerReply& aaaa);

class NameServerLookup final : public INameLookup {
 public:
  static constexpr std::chrono::milliseconds kServerWait{3000};

  // `resolv_conf`: the file naming the servers; /etc/resolv.conf when empty.
  explicit NameServerLookup(std::string resolv_conf) : resolv_conf_(std::move(resolv_conf)) {}
  NameServerLookup(const NameServerLookup&) = delete;
  NameServerLookup& operator=(const NameServerLookup&) = delete;

  bool Start(const std::string& host, NameLookupCallback callback) override;
  void Stop() override;
  void Release() override;

 private:
  // What the lookup's thread shares with it; outlives the lookup when released from inside the
  // callback.
  struct Shared;

  ~NameServerLookup();
  static void Run(const std::shared_ptr<Shared>& shared, const std::string& host,
                  const std::vector<std::string>& servers);

  const std::string resolv_conf_;
  std::shared_ptr<Shared> shared_;  // set when started
  std::thread thread_;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_NAME_SERVER_LOOKUP_H_
