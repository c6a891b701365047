// The network module's web request records: one record file per client run, each summarising
// the requests of that run. Found through the message queue: module kNetModuleId hands it out
// for class kNetEventRecordClassId.
//
// Thread-safety: main thread only. Owned by the network module.
#ifndef HOST_INCLUDE_KNET_NET_EVENT_RECORD_H_
#define HOST_INCLUDE_KNET_NET_EVENT_RECORD_H_

#include <string>
#include <vector>

namespace kNet {

inline constexpr char kNetModuleId[] = "com.korvo.module.kNet";
inline constexpr char kNetEventRecordClassId[] = "korvous.class.INetEventRecordAPI";

struct NonCompleteRequest {
  std::string url;
  std::string status;
  std::string requestType;
};

struct WebSocketConnection {
  std::string url;
  std::string connectTime;
  std::string disconnectTime;
};

// One record file's content. The reader starts from these values; the module fills what the
// file holds. All figures are decimal texts.
struct NetEventRecord {
  std::string libcurlVersion = "NA";
  std::string proxyConfiguration = "NA";
  std::string localAddress = "0.0.0.0";
  std::vector<NonCompleteRequest> nonCompleteRequests;
  std::vector<WebSocketConnection> webSocketConnections;
  std::string totalRequest = "0";
  std::string highPriorityRequest = "0";
  std::string lowPriorityRequest = "0";
  std::string rateLimitTime = "0";
  std::string hangTime = "0";
  std::string overTimeRequest = "0";
  std::string cancelRequest = "0";
};

class INetEventRecordAPI {
 public:
  virtual ~INetEventRecordAPI() = default;
  // The names of the record files, in the module's order.
  virtual void GetRecordFileList(std::vector<std::string>* file_names) = 0;  // slot 2
  // Fills `record` from the named file. A file that cannot be read leaves the libcurl
  // version empty.
  virtual void LoadRecord(const std::string& file_name, NetEventRecord* record) = 0;  // slot 3
};

}  // namespace kNet

#endif  // HOST_INCLUDE_KNET_NET_EVENT_RECORD_H_
