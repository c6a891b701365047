// NetEventRecordFolder: the network module's web request records, one JSON file per client
// run in <home>/netrecords/:
//   {"libcurlVersion": "7.88.1", "proxyConfiguration": "direct", "localAddress": "10.0.0.5",
//    "nonCompleteRequests": [{"url": "...", "status": "...", "requestType": "GET"}],
//    "webSocketConnections": [{"url": "...", "connectTime": "...", "disconnectTime": "..."}],
//    "statistics": {"totalRequest": "12", "highPriorityRequest": "3",
//                   "lowPriorityRequest": "9", "rateLimitTime": "0", "hangTime": "0",
//                   "overTimeRequest": "1", "cancelRequest": "0"}}
// Members may be left out (the record keeps its initial values); figures may be numbers or
// decimal texts. Only visible "*.json" files are records (see visible_record_names.h); they
// are listed newest name first. A name that is not such a file of the folder, or a file that
// is not such an object, loads as unreadable (empty libcurl version).
//
// Thread-safety: main thread only.
#ifndef HOST_LINUX_NET_EVENT_RECORD_FOLDER_H_
#define HOST_LINUX_NET_EVENT_RECORD_FOLDER_H_

#include <string>
#include <vector>

#include "knet/net_event_record.h"

namespace host::linux_host {

class NetEventRecordFolder : public kNet::INetEventRecordAPI {
 public:
  static constexpr size_t kMaxRecordBytes = 4 * 1024 * 1024;

  explicit NetEventRecordFolder(const std::string& home);

  void GetRecordFileList(std::vector<std::string>* file_names) override;
  void LoadRecord(const std::string& file_name, kNet::NetEventRecord* record) override;

  const std::string& folder() const { return folder_; }

 private:
  const std::string folder_;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_NET_EVENT_RECORD_FOLDER_H_
