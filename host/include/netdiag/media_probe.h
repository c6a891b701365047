// The media-path probe of the network-diagnostic library: can this computer carry a call's
// media to the given media servers? It streams STUN binding requests over UDP, evenly paced,
// and when UDP gets no answer at all it falls back to a TURN relay over UDP, TCP and TLS in the
// order of the endpoints given, measuring through the relay. It reports each transport's try
// as it ends, the figures once a second while measuring, and one final report.
//
//   IMediaProbe* probe = nullptr;
//   if (NetDiagGetMediaProbe(&probe) == kNetDiagOk) {
//     probe->Start(settings, [](const MediaProbeRecord& record) { ... });
//     ...
//     probe->Release();  // stops the run; the caller's pointer is dead from here on
//   }
//
// IMPORTANT: Thread-safety: NetDiagGetMediaProbe from any thread. A probe is driven from one
// thread at a time; its callback runs on a thread of the library, never from inside Start, and
// the record is valid only during the call. No record reaches the callback once Stop or Release
// has returned. Credentials go to the servers only; no record carries one.
#ifndef HOST_INCLUDE_NETDIAG_MEDIA_PROBE_H_
#define HOST_INCLUDE_NETDIAG_MEDIA_PROBE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class MediaTransport : uint32_t { kUdp = 0, kTurnUdp = 1, kTurnTcp = 2, kTurnTls = 3 };

// One server to try over one transport. kUdp takes no credentials; the TURN transports need
// them (long-term credentials).
struct MediaEndpoint {
  MediaTransport transport = MediaTransport::kUdp;
  std::string host;  // name or address literal, without brackets
  uint16_t port = 0;
  std::string username;
  std::string credential;  // a secret
};

struct MediaProbeSettings {
  std::vector<MediaEndpoint> endpoints;  // tried in order until one carries media
  int32_t rate = 50;                     // requests per second, 1..100
  int32_t duration = 5;                  // seconds of measuring, 1..60
  int32_t size = 160;                    // bytes of each request (UDP) or relayed payload
};

// How one transport's try ended.
enum class MediaOutcome : uint32_t {
  kAnswered = 0,
  kRefused = 1,      // the server answered with an error
  kNoAnswer = 2,     // nothing within the bounded wait
  kTlsFailure = 3,   // the TLS handshake failed
  kUnreachable = 4,  // the address or port could not be reached (refused, no route, no name)
};

// Why a try failed, in words a sentence can be made of.
enum class MediaFailure : uint32_t {
  kNone = 0,
  kWrongCredentials = 1,
  kServerSilent = 2,
  kPortBlocked = 3,
  kCertificateUntrusted = 4,
  kServerRefused = 5,
  kTlsFailed = 6,
};

struct MediaAttempt {
  MediaTransport transport = MediaTransport::kUdp;
  std::string server;  // host:port as tried ([v6]:port)
  MediaOutcome outcome = MediaOutcome::kAnswered;
  int32_t error_code = 0;    // the server's STUN error (kRefused only)
  std::string error_reason;  // its reason phrase
  MediaFailure reason = MediaFailure::kNone;
  std::string detail;  // the system's or TLS library's text; may be empty
};

struct MediaSample {
  uint32_t seq = 0;
  std::optional<double> rtt;  // ms; none when lost
};

struct MediaStatistics {
  uint32_t sent = 0;
  uint32_t received = 0;
  uint32_t lost = 0;
  double loss = 0;  // percent of sent
  uint32_t reordered = 0;
  uint32_t duplicated = 0;
  uint32_t late = 0;   // replies after their probe's time-out
  double rtt_min = 0;  // ms
  double rtt_avg = 0;  // ms
  double rtt_max = 0;  // ms
  double jitter = 0;   // ms: mean absolute difference of consecutive round trips
};

struct MediaProbeRecord {
  enum Kind : uint32_t { kAttempt = 0, kProgress = 1, kReport = 2 };
  Kind kind = kAttempt;
  MediaAttempt attempt;                     // kAttempt
  std::optional<MediaTransport> transport;  // kProgress, kReport: none when nothing carried media
  std::string server;                       // of that transport
  std::string mapped_address;               // the address the server saw us from
  uint16_t mapped_port = 0;
  std::string relayed_address;  // the relay's address for us (TURN)
  uint16_t relayed_port = 0;
  std::vector<MediaSample> samples;    // kProgress: fates learnt since the last record
  MediaStatistics stats;               // kProgress, kReport
  std::vector<MediaAttempt> attempts;  // kReport: every try in order
};

using MediaProbeCallback = std::function<void(const MediaProbeRecord& record)>;

class IMediaProbe {
 public:
  // Starts the run; false for settings it cannot take (nothing to try, a value out of range)
  // or when already started or the library is gone.
  virtual bool Start(const MediaProbeSettings& settings, MediaProbeCallback callback) = 0;
  // Ends the run; no record follows the return.
  virtual void Stop() = 0;
  virtual void Release() = 0;

 protected:
  ~IMediaProbe() = default;
};

// A NetDiagError; *probe is set only on success.
uint32_t NetDiagGetMediaProbe(IMediaProbe** probe);

// The text of a transport as the page names it: "udp", "turn-udp", "turn-tcp", "turn-tls".
const char* MediaTransportName(MediaTransport transport);

#endif  // HOST_INCLUDE_NETDIAG_MEDIA_PROBE_H_
