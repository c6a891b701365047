// The name-lookup probe of the network-diagnostic library: what each name server the system
// uses (the nameserver lines of resolv.conf, in order) answers for one host name, and in how
// long. Every server is asked on its own, A and AAAA, so a silent server is told apart from one
// that says the name does not exist.
//
//   INameLookup* lookup = nullptr;
//   if (NetDiagGetNameLookup(&lookup) == kNetDiagOk) {
//     lookup->Start("meet.example.test", [](const NameLookupRecord& record) { ... });
//     ...
//     lookup->Release();  // stops the run; the caller's pointer is dead from here on
//   }
//
// IMPORTANT: Thread-safety: NetDiagGetNameLookup from any thread. A lookup is driven from one
// thread at a time; its callback runs once, on a thread of the library, never from inside
// Start, and the record is valid only during the call. No record reaches the callback once Stop
// or Release has returned.
#ifndef HOST_INCLUDE_NETDIAG_NAME_LOOKUP_H_
#define HOST_INCLUDE_NETDIAG_NAME_LOOKUP_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What one server did with the question.
enum class NameServerOutcome : uint32_t {
  kAnswered = 0,  // it gave at least one address
  kNotFound = 1,  // NXDOMAIN, or no address of either family
  kRefused = 2,   // REFUSED or SERVFAIL
  kNoAnswer = 3,  // nothing within the bounded wait, or the port was unreachable
};

struct NameServerAnswer {
  std::string server;  // the server's address as resolv.conf gives it, without port 53
  NameServerOutcome outcome = NameServerOutcome::kNoAnswer;
  std::string answer;  // the DNS response code as text ("NOERROR", "NXDOMAIN", ...); "" when none
  double ms = 0;       // from the first question to the answer, or to giving up
  std::vector<std::string> addresses;  // kAnswered: IPv4 first, then IPv6
};

struct NameLookupRecord {
  std::string host;
  std::vector<NameServerAnswer> servers;  // in resolv.conf's order; empty when it names none
  bool literal = false;                   // host is an address: no server was asked
  // What /etc/hosts gives for the name; the system looks there before it asks a server.
  std::vector<std::string> hosts_file;
};

using NameLookupCallback = std::function<void(const NameLookupRecord& record)>;

class INameLookup {
 public:
  // Asks every server about `host`; false when already started, when `host` is empty or when
  // the library is gone. Each server gets at most 3 s.
  virtual bool Start(const std::string& host, NameLookupCallback callback) = 0;
  // Ends the run; no record follows the return.
  virtual void Stop() = 0;
  virtual void Release() = 0;

 protected:
  ~INameLookup() = default;
};

// A NetDiagError; *lookup is set only on success.
uint32_t NetDiagGetNameLookup(INameLookup** lookup);

#endif  // HOST_INCLUDE_NETDIAG_NAME_LOOKUP_H_
