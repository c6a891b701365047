// NetEventRecordDouble: the network module's record interface for unit tests: a list of file
// names and the records the test put under them. LoadRecord of a name without a record loads
// an unreadable record (initial values, empty libcurl version), as the contract says.
//
// IMPORTANT: Thread-safety: main thread only, like the contract.
#ifndef HOST_TESTING_NET_EVENT_RECORD_DOUBLE_H_
#define HOST_TESTING_NET_EVENT_RECORD_DOUBLE_H_

#include <map>
#include <string>
#include <vector>

#include "knet/net_event_record.h"

namespace host::testing {

class NetEventRecordDouble : public kNet::INetEventRecordAPI {
 public:
  // kNet::INetEventRecordAPI
  void GetRecordFileList(std::vector<std::string>* file_names) override;
  void LoadRecord(const std::string& file_name, kNet::NetEventRecord* record) override;

  std::vector<std::string> file_names;
  std::map<std::string, kNet::NetEventRecord> records;
  std::vector<std::string> loaded;  // names asked for, in order
};

}  // namespace host::testing

#endif  // HOST_TESTING_NET_EVENT_RECORD_DOUBLE_H_
