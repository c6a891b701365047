// The telemetry data viewer's messages: the page's file-list request and its answer.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_DATA_VIEWER_MESSAGES_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_DATA_VIEWER_MESSAGES_H_

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "messages/json_auto_converter.h"

namespace diagnostic {

// The parameters of a "getFilesList" task.
class FileListFetchInfo : public IJsonAutoConverterImpl<FileListFetchInfo> {
 public:
  static void BindFields(JsonBinder<FileListFetchInfo>& b);

  int32_t pageNumber = 0;
  int32_t pageSize = 0;
  std::string inputVal;     // accepted, not used
  std::string productType;  // empty: every product type
};

class FileListResponseItem : public IJsonAutoConverterImpl<FileListResponseItem> {
 public:
  static void BindFields(JsonBinder<FileListResponseItem>& b);

  std::string id;
  std::string name;
  uint64_t time = 0;
  std::string type;
};

class FileListResponseInfo : public IJsonAutoConverterImpl<FileListResponseInfo> {
 public:
  static void BindFields(JsonBinder<FileListResponseInfo>& b);

  uint64_t taskId = 0;
  Json::Value context;
  std::string msg_type;
  std::vector<FileListResponseItem> payload;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_DATA_VIEWER_MESSAGES_H_
