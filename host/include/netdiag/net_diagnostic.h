// The network-diagnostic library: adapter information and the sniffer, the object that runs one
// mtr, traceroute, ping or multi-ping probe and reports it record by record.
//
//   INetSniffer* sniffer = nullptr;
//   if (NetDiagGetSniffer(kSnifferModeMtr, &sniffer) == 0) {
//     sniffer->SetTargetURL("example.test");
//     sniffer->SetCallback([](const PacketSniffResult* record) { ... });
//     sniffer->ScheduleCheck();
//     ...
//     sniffer->Stop();
//     sniffer->Release();  // the caller's pointer is dead from here on
//   }
//
// The free functions answer through the library the program installed; without one,
// NetDiagGetNetworkInfo fails and NetDiagGetSniffer answers kNetDiagUnavailable.
//
// IMPORTANT: Thread-safety: the free functions may be called from any thread. A sniffer is
// driven from one thread at a time, but it may call its callback on any thread: synchronously
// from ScheduleCheck or Stop, or later from a thread of its own. The record passed to the
// callback is valid only during the call. Stop and Release are safe after the run has ended and
// from inside the callback.
#ifndef HOST_INCLUDE_NETDIAG_NET_DIAGNOSTIC_H_
#define HOST_INCLUDE_NETDIAG_NET_DIAGNOSTIC_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "netdiag/media_probe.h"
#include "netdiag/name_lookup.h"

// Errors of NetDiagGetSniffer (0 is success).
enum NetDiagError : uint32_t {
  kNetDiagOk = 0,
  kNetDiagUnavailable = 1,       // no library installed
  kNetDiagInvalidMode = 2,       // the working mode is not one of SnifferMode
  kNetDiagNoPingTool = 5,        // the system cannot ping
  kNetDiagNoMtrTool = 6,         // the system cannot run mtr probes
  kNetDiagNoTracerouteTool = 7,  // the system cannot trace routes
};

// Working modes of a sniffer.
enum SnifferMode : uint32_t {
  kSnifferModeMtr = 1,
  kSnifferModeTraceroute = 2,
  kSnifferModePing = 3,  // also multi-ping
};

// What a run's probes are: ICMP echo, a TCP SYN to a port, or a UDP datagram to a port.
enum ProbeProtocol : uint32_t {
  kProbeProtocolIcmp = 0,
  kProbeProtocolTcp = 1,
  kProbeProtocolUdp = 2,
};

// What a record stands for.
enum SniffState : uint32_t {
  kSniffStateStart = 1,     // the local and remote ends are known
  kSniffStateResult = 2,    // one hop, one reply, or the statistics of a multi-ping
  kSniffStateError = 3,     // error_code and description say what failed
  kSniffStateSilent = 4,    // nothing to report
  kSniffStateFinished = 5,  // the run ended
  kSniffStateStopped = 6,   // the run ended early
};

// What failed, in the error_code of a kSniffStateError record: the library's own codes, one
// space whatever the failing layer (resolver, socket, kernel). The record's description keeps
// the system's own words for the failure (the resolver's or the socket's text), which is what a
// person should be shown; the code is for deciding what to do next.
enum class SniffError : uint32_t {
  kResolveFailed = 1,          // the name has no address (of the asked family): fix the target
  kNameServerUnreachable = 2,  // no name server answered (time-out, refused): retry later
  kResolverUnavailable = 3,    // the resolver could not start (configuration, memory)
  kPermission = 4,             // the system refuses this process an ICMP socket
  kSocketUnusable = 5,         // no descriptor, or the socket lacks an option the run needs
};

struct AdapterRecord {
  bool active = false;            // the adapter is up
  std::string name;               // adapter name
  std::string mac_address;        // as the system prints it
  std::vector<std::string> ipv4;  // IPv4 addresses
  std::vector<std::string> ipv6;  // IPv6 addresses
};

struct NetworkInfoResult {
  std::string text;                     // free-form summary; cleared by the caller before a query
  std::vector<AdapterRecord> adapters;  // in the system's order
};

struct SniffLocalEnd {
  std::string ip;                          // local address
  uint32_t ip_type = 0;                    // 4 or 6
  std::optional<std::string> device_name;  // the machine's name
};

struct SniffRemoteEnd {
  std::string ip;                     // probed address
  uint32_t ip_type = 0;               // 4 or 6
  std::optional<std::string> domain;  // probed name
};

// One record of a run. Optional fields are absent when the record's state does not fill them.
struct PacketSniffResult {
  bool is_destination = false;                      // the reply came from the target
  double rtt = 0;                                   // round-trip time, ms (mtr: the average)
  std::optional<std::string> description;           // status or error text
  uint32_t status = 0;                              // status of this reply or hop
  uint32_t index = 0;                               // hop number (mtr, tr) or TTL (ping)
  uint32_t error_code = 0;                          // a SniffError, with kSniffStateError
  uint32_t state = 0;                               // SniffState
  std::optional<double> best_rtt;                   // ms
  std::optional<double> worst_rtt;                  // ms
  std::optional<double> last_jitter;                // ms
  std::optional<double> worst_jitter;               // ms
  std::optional<double> std_dev;                    // of the round-trip times, ms
  std::optional<std::vector<std::string>> ip_list;  // addresses seen at a hop
  std::optional<std::string> ip;                    // replying address
  std::optional<double> minimum;                    // multi-ping statistics, ms
  std::optional<double> maximum;                    // ms
  std::optional<double> average;                    // ms
  std::optional<uint32_t> sent;                     // probes sent
  std::optional<uint32_t> received;                 // replies received
  std::optional<double> lost;                       // loss, as a percentage
  std::optional<SniffLocalEnd> local_end;           // with kSniffStateStart
  std::optional<SniffRemoteEnd> remote_end;         // with kSniffStateStart
  std::optional<std::string> name;                  // tr, mtr: the hop's reverse name, "" when none
  std::optional<std::string> port_state;  // tcp destination: "open" (SYN-ACK) or "closed" (RST)
};

// Called with each record, or with null when the library has none to give.
using SnifferCallback = std::function<void(const PacketSniffResult* record)>;

// One probe run. Created by NetDiagGetSniffer, destroyed by Release. The setters answer false
// for a value the sniffer cannot take, or once the run was scheduled.
class INetSniffer {
 public:
  virtual uint32_t GetWorkingMode() const = 0;  // slot 0
  // Starts the run; records arrive through the callback until a finishing state.
  virtual bool ScheduleCheck() = 0;  // slot 1
  // Ends the run; no record follows the return.
  virtual void Stop() = 0;                                   // slot 2
  virtual void Release() = 0;                                // slot 3
  virtual bool SetTargetURL(const std::string& url) = 0;     // slot 4: host name or address
  virtual bool SetCallback(SnifferCallback callback) = 0;    // slot 5
  virtual bool SetIpType(int32_t ip_type) = 0;               // slot 6: 0 any, 4 or 6
  virtual bool SetConsistTime(int32_t seconds) = 0;          // slot 7: how long the run lasts
  virtual bool SetProbeIntervalMs(int32_t interval_ms) = 0;  // slot 8
  virtual bool SetUseCares(bool use_cares) = 0;              // slot 9: resolve asynchronously
  virtual bool SetPingTimes(int32_t times) = 0;              // slot 10
  virtual bool SetOnlyStatics(bool only_statistics) = 0;     // slot 11
  virtual bool SetMaxHops(int32_t hops) = 0;                 // slot 12
  // The error of the last failed call.
  virtual int32_t GetErrorCode() const = 0;  // slot 13
  // A ProbeProtocol, with the destination port for tcp and udp (1..65535; ignored for icmp).
  virtual bool SetProbeProtocol(uint32_t protocol, uint16_t port) = 0;  // slot 14
  // tr and mtr: look every hop's address up in reverse (on by default).
  virtual bool SetReverseNames(bool names) = 0;  // slot 15

 protected:
  ~INetSniffer() = default;
};

// What a program installs to provide the library.
class INetDiagnosticLibrary {
 public:
  virtual ~INetDiagnosticLibrary() = default;
  virtual bool GetNetworkInfo(bool ipv4_only, NetworkInfoResult* result) = 0;
  // On success *sniffer owns a new run; on failure it is left null.
  virtual uint32_t GetSniffer(uint32_t working_mode, INetSniffer** sniffer) = 0;
  // On success *probe owns a new media-path probe; a library without one answers
  // kNetDiagUnavailable.
  virtual uint32_t GetMediaProbe(IMediaProbe** /*probe*/) { return kNetDiagUnavailable; }
  // On success *lookup owns a new name lookup; a library without one answers
  // kNetDiagUnavailable.
  virtual uint32_t GetNameLookup(INameLookup** /*lookup*/) { return kNetDiagUnavailable; }
};

// Fills `result` with the machine's adapters (IPv4 addresses only when `ipv4_only`); false on
// failure or without a library.
bool NetDiagGetNetworkInfo(bool ipv4_only, NetworkInfoResult* result);
// A NetDiagError; *sniffer is set only on success.
uint32_t NetDiagGetSniffer(uint32_t working_mode, INetSniffer** sniffer);

namespace host {
// For the program that provides the library. Not owned; null uninstalls.
void InstallNetDiagnosticLibrary(INetDiagnosticLibrary* library);
}  // namespace host

#endif  // HOST_INCLUDE_NETDIAG_NET_DIAGNOSTIC_H_
