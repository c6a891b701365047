/*
 * Serves the public file_names list and records map, and logs every LoadRecord name in loaded,
 * even when the record pointer is null.
 */
#include "net_event_record_double.h"

namespace host::testing {

void NetEventRecordDouble::GetRecordFileList(std::vector<std::string>* names) {
  if (names != nullptr) *names = file_names;
}

void NetEventRecordDouble::LoadRecord(const std::string& file_name, kNet::NetEventRecord* record) {
  loaded.push_back(file_name);
  if (record == nullptr) return;
  const auto it = records.find(file_name);
  if (it != records.end()) {
    *record = it->second;
    return;
  }
  *record = kNet::NetEventRecord();
  record->libcurlVersion.clear();
}

}  // namespace host::testing
