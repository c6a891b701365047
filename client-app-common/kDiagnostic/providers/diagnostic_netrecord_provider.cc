/*
 * Answers the page's two web-request-record commands through the network module's record
 * interface: a list of record files, or one record laid out as JSON sections. StartDiagnostic
 * accepts only kRecordFileList and kRecordFileContent. The result goes into the pending message
 * from CPendingMessageProvider, each command with its own msg_type.
 */
#include "providers/diagnostic_netrecord_provider.h"

#include <utility>
#include <vector>

#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "diagnostic_task_types.h"
#include "knet/net_event_record.h"
#include "providers/host_interface_lookup.h"

namespace diagnostic {

namespace {

// Looked up afresh on each call and not cached; null when the network module does not provide the
// interface.
kNet::INetEventRecordAPI* RecordApi() {
  return static_cast<kNet::INetEventRecordAPI*>(
      FindHostInterface(kNet::kNetModuleId, kNet::kNetEventRecordClassId));
}

// Builds four sections keyed by the labels the page shows: general information, requests not yet
// complete, WebSocket connections and counters. The two list sections are set to arrays before
// filling, so a record with no entries still yields [] rather than null.
Json::Value RecordContent(const kNet::NetEventRecord& record) {
  Json::Value content(Json::objectValue);
  Json::Value& general = content["General Information"];
  general["libcurl version"] = record.libcurlVersion;
  general["local address"] = record.localAddress;
  general["proxy configuration"] = record.proxyConfiguration;

  Json::Value& requests = content["Non Complete Requests"] = Json::Value(Json::arrayValue);
  for (const kNet::NonCompleteRequest& request : record.nonCompleteRequests) {
    Json::Value entry(Json::objectValue);
    entry["status"] = request.status;
    entry["request type"] = request.requestType;
    entry["url"] = request.url;
    requests.append(std::move(entry));
  }
  Json::Value& sockets = content["Websocket Status"] = Json::Value(Json::arrayValue);
  for (const kNet::WebSocketConnection& socket : record.webSocketConnections) {
    Json::Value entry(Json::objectValue);
    entry["connect time"] = socket.connectTime;
    entry["disConnect time"] = socket.disconnectTime;
    entry["websocket url"] = socket.url;
    sockets.append(std::move(entry));
  }
  Json::Value& statistics = content["Statistics"];
  statistics["cancel request"] = record.cancelRequest;
  statistics["hang time"] = record.hangTime;
  statistics["high priority request"] = record.highPriorityRequest;
  statistics["low priority request"] = record.lowPriorityRequest;
  statistics["over time request"] = record.overTimeRequest;
  statistics["rate limit time"] = record.rateLimitTime;
  statistics["total request"] = record.totalRequest;
  return content;
}

}  // namespace

CNetRecordProvider::CNetRecordProvider(std::shared_ptr<IDiagnosticDelegate> delegate,
                                       int32_t provider_type)
    : CPendingMessageProvider(std::move(delegate), provider_type) {}

uint32_t CNetRecordProvider::StartDiagnostic(const std::string& js_call_id,
                                             const std::shared_ptr<StartTaskHeader>& task) {
  if (task == nullptr || js_call_id.empty() || task->taskId == 0 ||
      (task->typeCode != kRecordFileList && task->typeCode != kRecordFileContent)) {
    DIAG_LOG(kLogError) << " invalid task";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  if (task->typeCode == kRecordFileContent) return ReadRecord(task->context);
  // A list request always returns 0. Without the record interface the list is left unfilled and
  // still reaches the page as an empty array.
  ListRecordFiles();
  return 0;
}

void CNetRecordProvider::ListRecordFiles() {
  NetRecordFileList list;
  list.title = kFileListTitle;
  if (kNet::INetEventRecordAPI* api = RecordApi()) api->GetRecordFileList(&list.fileList);
  Json::Value payload = list.FormatJson();
  // The binding writes an empty list as null; the page expects an array.
  if (!payload["fileList"].isArray()) payload["fileList"] = Json::Value(Json::arrayValue);
  pending()["payload"] = std::move(payload);
  pending()["msg_type"] = "record_file_list";
}

uint32_t CNetRecordProvider::ReadRecord(const Json::Value& context) {
  RecordFileContentContext request;
  // A context that does not parse, or that names no file, is refused before any load is tried.
  if (!request.DeformatJson(context) || request.fileName.empty()) {
    DIAG_LOG(kLogError) << " invalid file name";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  kNet::NetEventRecord record;
  if (kNet::INetEventRecordAPI* api = RecordApi()) api->LoadRecord(request.fileName, &record);
  // A record whose libcurl version is empty after the attempted load is reported as unreadable,
  // and nothing is placed in the pending message.
  if (record.libcurlVersion.empty()) {
    DIAG_LOG(kLogError) << " record unreadable: " << request.fileName;
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  Json::Value payload(Json::objectValue);
  payload["fileName"] = request.fileName;
  // The requested file name goes back with the content, so the page can tell which record the
  // payload belongs to.
  payload["fileContent"] = RecordContent(record);
  pending()["payload"] = std::move(payload);
  pending()["msg_type"] = "record_file_content";
  return 0;
}

}  // namespace diagnostic
