#include "messages/diag_msg_factory.h"

#include <functional>
#include <memory>
#include <unordered_map>

#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "fnv1a_hash.h"
#include "json_text.h"
#include "messages/command_bodies.h"

namespace diagnostic {
namespace {

using BodyMaker = std::shared_ptr<IDiagMsg> (*)();

template <typename Body>
std::shared_ptr<IDiagMsg> MakeBody() {
  return std::make_shared<Body>();
}

const std::unordered_map<std::string, BodyMaker, Fnv1aHash>& BodyMakers() {
  static const std::unordered_map<std::string, BodyMaker, Fnv1aHash> makers = {
      {"StartDiagnostic", &MakeBody<StartDiagInfo>},
      {"StopDiagnostic", &MakeBody<StopDiagInfo>},
      {"GetBasicInfo", &MakeBody<MsgBodyBase>},
      {"ExportMemoryLog", &MakeBody<MsgBodyBase>},
      {"ShowCertViewer", &MakeBody<ShowCertInfo>},
      {"ExportCert", &MakeBody<DumpCertInfo>},
      {"History", &MakeBody<FEDataInfo>},
      {"LocalData", &MakeBody<FEDataInfo>},
      {"VisitHttp", &MakeBody<VisitHttpInfo>},
      {"SetAutosaveFile", &MakeBody<MsgBodyBase>},
      {"OpenLogFolder", &MakeBody<OpenLogFolderReq>},
      {"RefreshWebviewApp", &MakeBody<WebviewTaskInfo>},
      {"CloseWebviewApp", &MakeBody<WebviewTaskInfo>},
      {"SetMemlogLevel", &MakeBody<MemlogLevelControlInfo>},
      {"CustomizeCmd", &MakeBody<CustomizeCmdInfo>},
      {"GetLoginedUrls", &MakeBody<MsgBodyBase>},
      {"ExportDiagnosticsData", &MakeBody<ExportDiagDataReq>},
  };
  return makers;
}

// A string member of the page's envelope; false when it is absent or not a string.
bool ReadStringMember(const Json::Value& root, const char* key, std::string* out) {
  const Json::Value& value = HasMember(root, key) ? root[key] : Json::Value::nullSingleton();
  if (!value.isString()) return false;
  *out = value.asString();
  return true;
}

// Hands root's params to the body without a copy.
bool AcceptHeader(WebMsgHeader& header, Json::Value&& root) {
  return header.DeformatJson(std::move(root)) && !header.jsCallId.empty() &&
         !header.functionName.empty() && header.body != nullptr && header.body->ValidateData();
}

}  // namespace

Json::Value ParseJsonFromString(const std::string& text) {
  Json::Value root;
  if (text.empty()) {
    DIAG_LOG(kLogError) << ": message is empty";
    return root;
  }
  if (!host::ParseJsonText(text, &root)) DIAG_LOG(kLogError) << ": parse json failed";
  return root;
}

WebMsgHeaderPtr CreateMsgFromFuncName(const std::string& function_name) {
  auto header = std::make_shared<WebMsgHeader>();
  const auto& makers = BodyMakers();
  const auto it = makers.find(function_name);
  if (it == makers.end()) {
    DIAG_LOG(kLogError) << " unknown function:" << function_name;
  } else {
    header->body = it->second();
  }
  return header;
}

WebMsgHeaderPtr JsonToDiagnosticInfo(const std::string& text, std::string* js_call_id,
                                     int32_t* code) {
  *code = 0;
  Json::Value root = ParseJsonFromString(text);
  if (!root.isObject()) return nullptr;
  // Read before the header takes the params: a refused command is answered under it.
  std::string call_id;
  const bool has_call_id = ReadStringMember(root, "jsCallId", &call_id);

  std::string name;
  if (!ReadStringMember(root, "functionName", &name)) {
    DIAG_LOG(kLogError) << " : "
                        << "functionName"
                        << " not exist";
    *code = RESULT_DIAGNOSTIC_FUNCTIONNAME_NOT_EXIST;
  } else if (WebMsgHeaderPtr header = CreateMsgFromFuncName(name); header == nullptr) {
    DIAG_LOG(kLogError) << " : " << name << " no match function name or new data failed";
    *code = RESULT_DIAGNOSTIC_INVALID_PARAM;
  } else if (AcceptHeader(*header, std::move(root))) {
    return header;
  } else {
    DIAG_LOG(kLogError) << " : " << name << " DeformatJson or ValidateData failed";
    *code = RESULT_DIAGNOSTIC_INVALID_PARAM;
  }

  if (has_call_id) {
    *js_call_id = std::move(call_id);
  } else {
    DIAG_LOG(kLogError) << " : "
                        << "jsCallId"
                        << " not exist";
    *code = 0;
  }
  return nullptr;
}

}  // namespace diagnostic
