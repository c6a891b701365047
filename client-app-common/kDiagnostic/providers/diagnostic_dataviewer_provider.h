// CDataViewerProvider: the page's telemetry data viewer (provider type 4). It lists product
// types and pages of event data files, shows one file's content and exports it to the log
// folder, and passes the telemetry component's "new event" signal on to the page. The files
// come from the component's event-data accessor, which answers asynchronously; the last 20
// contents read are cached.
//
// Ownership: the accessor is the telemetry component's; the provider is its delegate from
// construction until onAccessorReleased or the provider's end.
//
// Thread-safety: main thread only; the accessor answers on the main thread.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_DATAVIEWER_PROVIDER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_DATAVIEWER_PROVIDER_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "fnv1a_hash.h"
#include "idiagnostic_provider.h"
#include "messages/data_viewer_messages.h"
#include "telemetry/event_data_accessor.h"

namespace diagnostic {

class CDataViewerProvider : public IDiagnosticProvider,
                            public ns_korvo_telemetry::IEventDataAccessorDelegate {
 public:
  using FileListFetchInfo = diagnostic::FileListFetchInfo;
  using FileListResponseInfo = diagnostic::FileListResponseInfo;
  using FileListResponseItem = diagnostic::FileListResponseItem;

  // One pending task.
  struct CacheTaskInfo {
    uint64_t taskId = 0;
    std::string callId;  // jsCallId of the page's StartDiagnostic
    Json::Value context;
  };

  struct FileContentCacheItem {
    std::string fileId;
    std::string fileName;
    std::string content;  // JSON text as the accessor delivered it
  };

  static constexpr size_t kContentCacheSize = 20;

  CDataViewerProvider(std::shared_ptr<IDiagnosticDelegate> delegate, int32_t provider_type);
  ~CDataViewerProvider() override;

  // Forgets the file names learned from file lists.
  void OnClearHistory() override;
  uint32_t StartDiagnostic(const std::string& js_call_id,
                           const std::shared_ptr<StartTaskHeader>& task) override;
  void PostStartSuccess(const std::string& js_call_id,
                        const std::shared_ptr<StartTaskHeader>& task) override;
  void StopDiagnostic(const WebMsgHeaderPtr& stop_message, const StopTask& stop_entry) override;
  void Reserved5() override {}

  // ns_korvo_telemetry::IEventDataAccessorDelegate
  void notifyNewEvent() override;
  void onGetFileContent(const ns_korvo_telemetry::FileContentRequest& request,
                        const ns_korvo_telemetry::FileContentResult& result) override;
  void onGetEventList(const ns_korvo_telemetry::EventListResult& result) override;
  void onAccessorReleased() override;

  // Writes `content` to "<name>_<fileId>.json" in the log folder, both parts reduced to safe
  // file-name parts, and shows the file. A result code.
  uint32_t SaveDataViewInfoToFile(const std::string& name, const std::string& file_id,
                                  const std::string& content);

 private:
  using TaskInfoPtr = std::shared_ptr<CacheTaskInfo>;
  using RequestMap = std::unordered_map<std::string, TaskInfoPtr, Fnv1aHash>;

  uint32_t RequestFileList(const std::string& js_call_id,
                           const std::shared_ptr<StartTaskHeader>& task);
  uint32_t RequestContent(const std::string& js_call_id,
                          const std::shared_ptr<StartTaskHeader>& task);
  // Whether `info` took over a pending request for `file_id`. Other pending views are
  // cancelled; pending exports of other files are left to finish.
  bool ClearPreviousContentRequests(int32_t type, const std::string& file_id,
                                    const TaskInfoPtr& info);
  void CacheContent(const std::string& file_id, const std::string& file_name,
                    const std::string& content);
  void DeliverView(const std::string& file_id, const std::string& file_name,
                   const ns_korvo_telemetry::FileContentResult& result);
  void DeliverExport(const std::string& file_id, const std::string& file_name,
                     const ns_korvo_telemetry::FileContentResult& result);
  // The cached item of `file_id`, or null.
  std::shared_ptr<FileContentCacheItem> FindCached(const std::string& file_id) const;
  std::string FileNameOf(const std::string& file_id) const;

  // {"taskId", "context", "msg_type": "update", "payload": {"id", "name", "json"}}.
  Json::Value MakeContentMessage(const FileContentCacheItem& item) const;
  void SendFinished(const std::string& js_call_id, uint64_t task_id, const Json::Value& context,
                    const char* stop_type);
  void SendError(const CacheTaskInfo& info, uint32_t code);
  void Send(const std::string& js_call_id, Json::Value& message);

  Json::Value productTypes_;
  ns_korvo_telemetry::IEventDataAccessor* accessor_ = nullptr;  // not owned
  RequestMap fileListRequests_;                                 // by the accessor's request id
  RequestMap viewRequests_;                                     // by file id
  RequestMap exportRequests_;                                   // by file id
  std::unordered_map<std::string, std::string, Fnv1aHash> fileNames_;  // file id -> name
  std::list<std::shared_ptr<FileContentCacheItem>> contentCache_;      // oldest first
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_DATAVIEWER_PROVIDER_H_
