#include "system/net_event_record_folder.h"

#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "json_text.h"
#include "system/visible_record_names.h"

namespace host::linux_host {
namespace {

namespace fs = std::filesystem;

// A text member as the record keeps it: strings as they are, numbers in decimal.
bool ReadText(const Json::Value& object, const char* key, std::string* out) {
  if (!object.isObject() || !object.isMember(key)) return true;
  const Json::Value& value = object[key];
  if (value.isString()) {
    *out = value.asString();
  } else if (value.isUInt64()) {
    *out = std::to_string(value.asUInt64());
  } else if (value.isInt64()) {
    *out = std::to_string(value.asInt64());
  } else {
    return false;
  }
  return true;
}

bool IsListOrAbsent(const Json::Value& value) { return value.isNull() || value.isArray(); }

bool ParseRecord(const Json::Value& root, kNet::NetEventRecord* record) {
  if (!root.isObject() || !ReadText(root, "libcurlVersion", &record->libcurlVersion) ||
      !ReadText(root, "proxyConfiguration", &record->proxyConfiguration) ||
      !ReadText(root, "localAddress", &record->localAddress) ||
      !IsListOrAbsent(root["nonCompleteRequests"]) ||
      !IsListOrAbsent(root["webSocketConnections"])) {
    return false;
  }
  for (const Json::Value& entry : root["nonCompleteRequests"]) {
    kNet::NonCompleteRequest request;
    if (!ReadText(entry, "url", &request.url) || !ReadText(entry, "status", &request.status) ||
        !ReadText(entry, "requestType", &request.requestType)) {
      return false;
    }
    record->nonCompleteRequests.push_back(request);
  }
  for (const Json::Value& entry : root["webSocketConnections"]) {
    kNet::WebSocketConnection socket;
    if (!ReadText(entry, "url", &socket.url) ||
        !ReadText(entry, "connectTime", &socket.connectTime) ||
        !ReadText(entry, "disconnectTime", &socket.disconnectTime)) {
      return false;
    }
    record->webSocketConnections.push_back(socket);
  }
  const Json::Value& stats = root["statistics"];
  return ReadText(stats, "totalRequest", &record->totalRequest) &&
         ReadText(stats, "highPriorityRequest", &record->highPriorityRequest) &&
         ReadText(stats, "lowPriorityRequest", &record->lowPriorityRequest) &&
         ReadText(stats, "rateLimitTime", &record->rateLimitTime) &&
         ReadText(stats, "hangTime", &record->hangTime) &&
         ReadText(stats, "overTimeRequest", &record->overTimeRequest) &&
         ReadText(stats, "cancelRequest", &record->cancelRequest);
}

}  // namespace

NetEventRecordFolder::NetEventRecordFolder(const std::string& home)
    : folder_(home + "/netrecords") {}

void NetEventRecordFolder::GetRecordFileList(std::vector<std::string>* file_names) {
  if (file_names == nullptr) return;
  file_names->clear();
  std::error_code error;
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (IsVisibleJsonFileName(name) && it->is_regular_file(error)) file_names->push_back(name);
  }
  std::sort(file_names->rbegin(), file_names->rend());
}

void NetEventRecordFolder::LoadRecord(const std::string& file_name, kNet::NetEventRecord* record) {
  if (record == nullptr) return;
  kNet::NetEventRecord loaded;
  loaded.libcurlVersion.clear();
  std::error_code error;
  const fs::path path = fs::path(folder_) / file_name;
  if (IsVisibleJsonFileName(file_name) && fs::is_regular_file(path, error) &&
      fs::file_size(path, error) <= kMaxRecordBytes && !error) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    Json::Value root;
    kNet::NetEventRecord parsed;
    if (ParseJsonText(text.str(), &root) && ParseRecord(root, &parsed)) {
      loaded = std::move(parsed);
    }
  }
  *record = std::move(loaded);
}

}  // namespace host::linux_host
