/*
 * Serves the page's telemetry data viewer tasks through the telemetry component's event-data
 * accessor. StartDiagnostic checks a task and either answers it from the content cache or sends a
 * request to the accessor, keeping the task's CacheTaskInfo in fileListRequests_ (by request id)
 * or in viewRequests_ or exportRequests_ (by file id). The accessor's answers come back through
 * onGetEventList and onGetFileContent, which take the pending entry out and post an update or
 * error and then a finished report. File lists fill fileNames_, which later supplies the names for
 * content messages and exported files. PostStartSuccess runs after an accepted start and answers
 * product types and cached views.
 */
#include "providers/diagnostic_dataviewer_provider.h"

#include <utility>
#include <vector>

#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "diagnostic_task_types.h"
#include "log_folder.h"
#include "messages/diag_msg_factory.h"
#include "providers/business_unit_lookup.h"
#include "providers/provider_reports.h"
#include "providers/safe_file_name.h"
#include "ruv/file.h"

namespace diagnostic {

namespace {

// Null when no telemetry agent is registered; the constructor then leaves accessor_ null, and
// StartDiagnostic rejects every valid task with an internal error.
ns_korvo_telemetry::IEventDataAccessor* FindAccessor() {
  auto* agent = static_cast<ns_korvo_telemetry::ITelemetryAgent*>(FindBusinessUnitObject(
      ns_korvo_telemetry::kTelemetryUnit, ns_korvo_telemetry::kTelemetryAgentObject));
  return agent != nullptr ? agent->GetEventDataAccessor() : nullptr;
}

// The task's file id: 0 and the id (possibly empty when absent), or 106032 for an "id" that is
// not a string or is empty.
uint32_t ReadFileId(const Json::Value& params, std::string* file_id) {
  // Cleared first so that `file_id` is empty on every error return.
  file_id->clear();
  // An absent "id" leaves `file_id` empty, so it fails below with the same code as a non-string
  // id.
  if (HasMember(params, "id")) {
    if (!params["id"].isString()) {
      DIAG_LOG(kLogError) << " invalid id value";
      return RESULT_DIAGNOSTIC_INVALID_PARAM;
    }
    *file_id = params["id"].asString();
  }
  if (file_id->empty()) {
    DIAG_LOG(kLogError) << " no file id";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  return 0;
}

}  // namespace

CDataViewerProvider::CDataViewerProvider(std::shared_ptr<IDiagnosticDelegate> delegate,
                                         int32_t provider_type)
    : IDiagnosticProvider(std::move(delegate), provider_type), accessor_(FindAccessor()) {
  // From here the accessor calls the delegate methods below; the destructor and onAccessorReleased
  // unregister again.
  if (accessor_ != nullptr) accessor_->SetDelegate(this);
}

CDataViewerProvider::~CDataViewerProvider() {
  if (accessor_ != nullptr) accessor_->SetDelegate(nullptr);
}

// Cached contents and pending requests stay. A later content answer for an id not listed again
// gets an empty name, so its export fails with 106032 in SaveDataViewInfoToFile.
void CDataViewerProvider::OnClearHistory() { fileNames_.clear(); }

uint32_t CDataViewerProvider::StartDiagnostic(const std::string& js_call_id,
                                              const std::shared_ptr<StartTaskHeader>& task) {
  if (task == nullptr) return RESULT_DIAGNOSTIC_INVALID_PARAM;
  DIAG_LOG(kLogInfo) << " : " << js_call_id << ", task id:" << task->taskId
                     << ", task type:" << task->taskType;
  if (js_call_id.empty() || task->typeCode < kGetProductTypes || task->typeCode > kExportDataView ||
      task->taskId == 0) {
    DIAG_LOG(kLogError) << " invalid task";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  if (accessor_ == nullptr) {
    DIAG_LOG(kLogError) << " invalid accessor";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  // Accepted with nothing posted yet; PostStartSuccess sends the types.
  if (task->typeCode == kGetProductTypes) return 0;
  if (task->typeCode == kGetFilesList) return RequestFileList(js_call_id, task);
  return RequestContent(js_call_id, task);
}

uint32_t CDataViewerProvider::RequestFileList(const std::string& js_call_id,
                                              const std::shared_ptr<StartTaskHeader>& task) {
  FileListFetchInfo fetch;
  if (!fetch.DeformatJson(TaskParams(task)) || fetch.pageSize == 0) {
    DIAG_LOG(kLogError) << " parse failed";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  auto info =
      std::make_shared<CacheTaskInfo>(CacheTaskInfo{task->taskId, js_call_id, task->context});
  std::string request_id;
  // The accessor writes the request id; an empty id means no request was made.
  accessor_->RequestFileList(&request_id, fetch.pageNumber, fetch.pageSize, fetch.productType);
  if (request_id.empty()) {
    DIAG_LOG(kLogError) << " new getEventList failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  // If the request id is already pending, the earlier task keeps it and this start fails.
  if (!fileListRequests_.emplace(request_id, std::move(info)).second) {
    DIAG_LOG(kLogError) << " emplace GetFileInfoItem failed, req id:" << request_id;
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  return 0;
}

// On a cache hit a view returns 0 here and is answered by PostStartSuccess, while an export writes
// its file at once and returns that write's code. On a miss the task waits for onGetFileContent.
uint32_t CDataViewerProvider::RequestContent(const std::string& js_call_id,
                                             const std::shared_ptr<StartTaskHeader>& task) {
  std::string file_id;
  if (const uint32_t code = ReadFileId(TaskParams(task), &file_id); code != 0) return code;
  if (const std::shared_ptr<FileContentCacheItem> cached = FindCached(file_id)) {
    DIAG_LOG(kLogInfo) << " get file content from cache " << file_id;
    if (task->typeCode == kExportDataView) {
      return SaveDataViewInfoToFile(cached->fileName, file_id, cached->content);
    }
    return 0;
  }
  auto info =
      std::make_shared<CacheTaskInfo>(CacheTaskInfo{task->taskId, js_call_id, task->context});
  // A request already pending for this file in the same map now answers this task, so no second
  // request is sent.
  if (ClearPreviousContentRequests(task->typeCode, file_id, info)) return 0;
  RequestMap& requests = task->typeCode == kGetDetailsByFileId ? viewRequests_ : exportRequests_;
  // Sent before the entry is stored; if storing fails, the request is cancelled again so no answer
  // arrives without a task.
  accessor_->RequestFileContent(file_id);
  if (!requests.emplace(file_id, std::move(info)).second) {
    accessor_->CancelFileContent(file_id);
    DIAG_LOG(kLogError) << " emplace content item failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  return 0;
}

// Example: a view of file B while a view of A is pending cancels A, posts A's task a manual stop,
// erases it and returns false. A second view of A while A is pending posts the first task a manual
// stop and returns true. Entries with a null task are dropped in either map.
bool CDataViewerProvider::ClearPreviousContentRequests(int32_t type, const std::string& file_id,
                                                       const TaskInfoPtr& info) {
  if (type != kGetDetailsByFileId && type != kExportDataView) {
    DIAG_LOG(kLogError) << " invalid task type:" << TaskTypeName(type);
    return false;
  }
  RequestMap& requests = type == kGetDetailsByFileId ? viewRequests_ : exportRequests_;
  bool taken_over = false;
  for (auto it = requests.begin(); it != requests.end();) {
    const TaskInfoPtr previous = it->second;
    if (previous == nullptr) {
      it = requests.erase(it);
    } else if (it->first == file_id) {
      SendFinished(previous->callId, previous->taskId, previous->context, kStopTypeManual);
      // The key and the accessor's request stay; only the task that the answer goes to changes.
      it->second = info;
      DIAG_LOG(kLogInfo) << " file content started before, reuse it";
      taken_over = true;
      ++it;
    } else if (type == kGetDetailsByFileId) {
      accessor_->CancelFileContent(it->first);
      SendFinished(previous->callId, previous->taskId, previous->context, kStopTypeManual);
      it = requests.erase(it);
    } else {
      ++it;
    }
  }
  return taken_over;
}

// The pending entry is removed whatever the result. An error posts "error" with an empty payload,
// and each result ends with an automatic finished report.
void CDataViewerProvider::onGetEventList(const ns_korvo_telemetry::EventListResult& result) {
  const auto it = fileListRequests_.find(result.requestId);
  if (it == fileListRequests_.end()) {
    DIAG_LOG(kLogError) << " can't find id for onGetEventList " << result.requestId;
    return;
  }
  const TaskInfoPtr info = it->second;
  fileListRequests_.erase(it);
  if (info == nullptr) {
    DIAG_LOG(kLogError) << " item is null " << result.requestId;
    return;
  }
  FileListResponseInfo response;
  response.taskId = info->taskId;
  response.context = info->context;
  response.msg_type = result.errorCode != 0 ? "error" : "update";
  if (result.errorCode == 0) {
    for (const ns_korvo_telemetry::EventFileEntry& entry : result.entries) {
      FileListResponseItem item;
      item.id = entry.id;
      item.name = entry.name;
      item.time = entry.time;
      item.type = entry.type;
      response.payload.push_back(std::move(item));
      // emplace keeps the first name seen for an id; a later list naming it differently does not
      // replace it.
      fileNames_.emplace(entry.id, entry.name);
    }
  }
  Json::Value message = response.FormatJson();
  // The binding writes an empty list as null; the page expects an array.
  if (!message["payload"].isArray()) message["payload"] = Json::Value(Json::arrayValue);
  message["code"] = result.errorCode;
  Send(info->callId, message);
  SendFinished(info->callId, info->taskId, info->context, kStopTypeAuto);
}

// One answer serves both a pending view and a pending export of the same file; a map with no
// pending entry only logs a warning.
void CDataViewerProvider::onGetFileContent(const ns_korvo_telemetry::FileContentRequest& request,
                                           const ns_korvo_telemetry::FileContentResult& result) {
  const std::string file_name = FileNameOf(request.fileId);
  if (result.errorCode == 0) CacheContent(request.fileId, file_name, result.content);
  DeliverView(request.fileId, file_name, result);
  DeliverExport(request.fileId, file_name, result);
}

void CDataViewerProvider::CacheContent(const std::string& file_id, const std::string& file_name,
                                       const std::string& content) {
  // Empty content is never cached, so FindCached only returns items that have content.
  if (content.empty()) {
    DIAG_LOG(kLogWarning) << " file size of file id:" << file_id << ", file name:" << file_name
                          << " is 0";
    return;
  }
  // The pass drops null or empty items, and stops early when the file is already cached.
  for (auto it = contentCache_.begin(); it != contentCache_.end();) {
    if (*it == nullptr || (*it)->content.empty()) {
      it = contentCache_.erase(it);
    } else if ((*it)->fileId == file_id) {
      (*it)->content = content;
      return;
    } else {
      ++it;
    }
  }
  while (contentCache_.size() >= kContentCacheSize) contentCache_.pop_front();
  contentCache_.push_back(
      std::make_shared<FileContentCacheItem>(FileContentCacheItem{file_id, file_name, content}));
}

// The view message is built from the answer itself, not from the cache, so empty content is shown
// too.
void CDataViewerProvider::DeliverView(const std::string& file_id, const std::string& file_name,
                                      const ns_korvo_telemetry::FileContentResult& result) {
  const auto it = viewRequests_.find(file_id);
  if (it == viewRequests_.end()) {
    DIAG_LOG(kLogWarning) << " viewer: can't find id for " << file_id;
    return;
  }
  const TaskInfoPtr info = it->second;
  viewRequests_.erase(it);
  if (info == nullptr) {
    DIAG_LOG(kLogError) << " viewer: item is null " << file_id;
    return;
  }
  if (result.errorCode != 0) {
    SendError(*info, static_cast<uint32_t>(result.errorCode));
  } else {
    Json::Value message =
        MakeContentMessage(FileContentCacheItem{file_id, file_name, result.content});
    // MakeContentMessage sets only msg_type and payload, so the task's fields are added here.
    message["taskId"] = Json::Value(static_cast<Json::UInt64>(info->taskId));
    message["context"] = info->context;
    Send(info->callId, message);
  }
  SendFinished(info->callId, info->taskId, info->context, kStopTypeAuto);
}

void CDataViewerProvider::DeliverExport(const std::string& file_id, const std::string& file_name,
                                        const ns_korvo_telemetry::FileContentResult& result) {
  const auto it = exportRequests_.find(file_id);
  if (it == exportRequests_.end()) {
    DIAG_LOG(kLogWarning) << " exporter: can't find id for " << file_id;
    return;
  }
  const TaskInfoPtr info = it->second;
  exportRequests_.erase(it);
  if (info == nullptr) {
    DIAG_LOG(kLogError) << " exporter: item is null " << file_id;
    return;
  }
  // The accessor's error code is passed to the page as it is. On success only the finished report
  // is posted, with no update.
  const uint32_t code = result.errorCode != 0
                            ? static_cast<uint32_t>(result.errorCode)
                            : SaveDataViewInfoToFile(file_name, file_id, result.content);
  if (code != 0) SendError(*info, code);
  SendFinished(info->callId, info->taskId, info->context, kStopTypeAuto);
}

uint32_t CDataViewerProvider::SaveDataViewInfoToFile(const std::string& name,
                                                     const std::string& file_id,
                                                     const std::string& content) {
  DIAG_LOG(kLogInfo) << " name:" << name << ", file id:" << file_id << ", size:" << content.size();
  // An empty name happens for a file id never seen in a file list, or for one not listed again
  // since OnClearHistory.
  if (name.empty() || content.empty()) return RESULT_DIAGNOSTIC_INVALID_PARAM;
  Ruv::CStringW folder;
  if (const uint32_t code = GetLogFolderPath(&folder, Ruv::CStringW()); code != 0) {
    DIAG_LOG(kLogError) << " GetLogFolderPath failed, error code:" << code;
    return code;
  }
  // The name and the id come from the telemetry files and the page: neither may lead the
  // file out of the log folder.
  const std::string file_name = SafeFileNamePart(name) + "_" + SafeFileNamePart(file_id) + ".json";
  const Ruv::CStringW path = JoinPath(folder, ruv_str_convert::Utf8ToWide(file_name));
  Ruv::CFile file;
  if (!file.CreateAlways(path, Ruv::CFile::kWrite, Ruv::CFile::kShareRead)) {
    DIAG_LOG(kLogError) << " create log file failed:" << file_name;
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  // Close runs even when the write failed, because it is evaluated first in the condition below.
  const bool written = file.Write(content.data(), content.size());
  if (!file.Close() || !written) {
    DIAG_LOG(kLogError) << " write log file failed:" << file_name;
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  // The file is already written at this point; the separate code tells a failure to show it apart
  // from a failed write.
  if (delegate == nullptr || !delegate->ShowExplorer(path)) {
    DIAG_LOG(kLogError) << " ShowExplorer failed";
    return RESULT_DIAGNOSTIC_SHOWFILEEXPLORER_FAILED;
  }
  return 0;
}

// Runs after StartDiagnostic accepted the task. File lists and uncached views are not answered
// here; their finished report comes with the accessor's answer.
void CDataViewerProvider::PostStartSuccess(const std::string& js_call_id,
                                           const std::shared_ptr<StartTaskHeader>& task) {
  if (accessor_ == nullptr || task == nullptr) return;
  Json::Value message(Json::objectValue);
  switch (task->typeCode) {
    case kGetProductTypes:
      // Fetched once and kept; an empty list is asked for again on the next request.
      if (!productTypes_.isArray() || productTypes_.empty()) {
        std::vector<std::string> types;
        accessor_->GetProductTypes(&types);
        productTypes_ = Json::Value(Json::arrayValue);
        for (const std::string& type : types) productTypes_.append(type);
      }
      task->FormatReportJson(message);
      message["msg_type"] = "update";
      message["payload"] = productTypes_;
      Send(js_call_id, message);
      break;
    case kGetDetailsByFileId: {
      std::string file_id;
      // The code is ignored because StartDiagnostic already accepted this task's id.
      ReadFileId(TaskParams(task), &file_id);
      const std::shared_ptr<FileContentCacheItem> cached = FindCached(file_id);
      if (cached == nullptr) {
        DIAG_LOG(kLogInfo) << " can't get file content from cache " << file_id;
        return;
      }
      message = MakeContentMessage(*cached);
      task->FormatReportJson(message);
      Send(js_call_id, message);
      break;
    }
    // An export posts nothing here but the finished report below.
    case kExportDataView:
      break;
    default:
      return;
  }
  SendFinished(js_call_id, task->taskId, task->context, kStopTypeAuto);
}

// Removes at most one pending entry with the stopped task id, searching file lists, then views,
// then exports, and cancels its content request. The "stop" reply is posted whether or not an
// entry was found.
void CDataViewerProvider::StopDiagnostic(const WebMsgHeaderPtr& stop_message,
                                         const StopTask& stop_entry) {
  DIAG_LOG(kLogInfo) << " stop message:" << (stop_message != nullptr) << ", stop entry:true";
  if (stop_message == nullptr) return;
  const auto belongs = [&stop_entry](const RequestMap::value_type& entry) {
    return entry.second != nullptr && entry.second->taskId == stop_entry.taskId;
  };
  bool found = false;
  for (auto it = fileListRequests_.begin(); it != fileListRequests_.end(); ++it) {
    if (belongs(*it)) {
      // The loop breaks at once because the erased iterator cannot be advanced.
      fileListRequests_.erase(it);
      found = true;
      break;
    }
  }
  for (RequestMap* requests : {&viewRequests_, &exportRequests_}) {
    // `!found` skips the content maps after a file-list match, and skips exports after a view
    // match.
    for (auto it = requests->begin(); !found && it != requests->end(); ++it) {
      if (belongs(*it)) {
        if (accessor_ != nullptr) accessor_->CancelFileContent(it->first);
        requests->erase(it);
        found = true;
        break;
      }
    }
  }
  // A forced stop removes the entry but posts no reply.
  if (IsForcedStop(*stop_message)) return;
  Json::Value finished(Json::objectValue);
  // taskId and context are added only when the stop names a task and carries an object context.
  if (stop_entry.taskId != 0 && stop_entry.context.isObject()) {
    finished["context"] = stop_entry.context;
    finished["taskId"] = Json::Value(static_cast<Json::UInt64>(stop_entry.taskId));
  }
  finished["msg_type"] = "stop";
  finished["stopType"] = kStopTypeManual;
  Send(stop_message->jsCallId, finished);
}

void CDataViewerProvider::notifyNewEvent() {
  Json::Value message(Json::objectValue);
  message["msg_type"] = "newEvent";
  // Posted with an empty jsCallId and no taskId, because it answers no task.
  Send(std::string(), message);
}

// After this every StartDiagnostic fails with an internal error, and a stop no longer cancels
// requests; entries still pending stay in their maps.
void CDataViewerProvider::onAccessorReleased() {
  if (accessor_ == nullptr) return;
  accessor_->SetDelegate(nullptr);
  accessor_ = nullptr;
}

// A linear search over at most kContentCacheSize items.
std::shared_ptr<CDataViewerProvider::FileContentCacheItem> CDataViewerProvider::FindCached(
    const std::string& file_id) const {
  for (const std::shared_ptr<FileContentCacheItem>& item : contentCache_) {
    if (item != nullptr && item->fileId == file_id) return item;
  }
  return nullptr;
}

std::string CDataViewerProvider::FileNameOf(const std::string& file_id) const {
  const auto it = fileNames_.find(file_id);
  // Empty for an id that no file list has named, or none has named since OnClearHistory.
  return it != fileNames_.end() ? it->second : std::string();
}

Json::Value CDataViewerProvider::MakeContentMessage(const FileContentCacheItem& item) const {
  Json::Value message(Json::objectValue);
  message["msg_type"] = "update";
  Json::Value& payload = message["payload"];
  payload["id"] = item.fileId;
  payload["name"] = item.fileName;
  // The content is posted as parsed JSON rather than as text.
  payload["json"] = ParseJsonFromString(item.content);
  return message;
}

void CDataViewerProvider::SendFinished(const std::string& js_call_id, uint64_t task_id,
                                       const Json::Value& context, const char* stop_type) {
  Json::Value finished = MakeFinishedReport(task_id, context, stop_type);
  Send(js_call_id, finished);
}

void CDataViewerProvider::SendError(const CacheTaskInfo& info, uint32_t code) {
  Json::Value message(Json::objectValue);
  message["taskId"] = Json::Value(static_cast<Json::UInt64>(info.taskId));
  message["context"] = info.context;
  message["msg_type"] = "error";
  message["code"] = code;
  Send(info.callId, message);
}

void CDataViewerProvider::Send(const std::string& js_call_id, Json::Value& message) {
  // Messages are dropped when there is no delegate.
  if (delegate != nullptr) delegate->OnProviderNotify(providerType(), js_call_id, message, 0);
}

}  // namespace diagnostic
