// The web request record view's messages: the list of record files, and the page's choice of
// one file.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_NET_RECORD_MESSAGES_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_NET_RECORD_MESSAGES_H_

#include <string>
#include <vector>

#include "messages/json_auto_converter.h"

namespace diagnostic {

class NetRecordFileList : public IJsonAutoConverterImpl<NetRecordFileList> {
 public:
  static void BindFields(JsonBinder<NetRecordFileList>& b);

  std::string title;
  std::vector<std::string> fileList;
};

// Read from the context of a "recordFileContent" task.
class RecordFileContentContext : public IJsonAutoConverterImpl<RecordFileContentContext> {
 public:
  static void BindFields(JsonBinder<RecordFileContentContext>& b);

  std::string fileName;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_NET_RECORD_MESSAGES_H_
