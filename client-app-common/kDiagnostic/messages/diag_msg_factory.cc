#include "messages/diag_msg_factory.h"

#include <memory>
#include <utility>

#include "command_table.h"
#include "diagnostic_log.h"
#include "json_text.h"

namespace diagnostic {
namespace {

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
  const CommandRow* row = FindCommand(function_name);
  if (row == nullptr) {
    DIAG_LOG(kLogError) << " unknown function:" << function_name;
  } else {
    header->body = row->makeBody();
  }
  return header;
}

ParsedCommand ParsePageText(const std::string& text) {
  ParsedCommand parsed;
  Json::Value root = ParseJsonFromString(text);
  if (!root.isObject()) return parsed;
  // Read before the header takes the params: a refused command is answered under it.
  std::string call_id;
  const bool has_call_id = ReadStringMember(root, "jsCallId", &call_id);

  std::string name;
  if (!ReadStringMember(root, "functionName", &name)) {
    DIAG_LOG(kLogError) << " : "
                        << "functionName"
                        << " not exist";
    parsed.code = RESULT_DIAGNOSTIC_FUNCTIONNAME_NOT_EXIST;
  } else if (WebMsgHeaderPtr header = CreateMsgFromFuncName(name);
             AcceptHeader(*header, std::move(root))) {
    parsed.row = FindCommand(name);
    parsed.message = std::move(header);
    return parsed;
  } else {
    // An unknown name has no body, so it ends here too.
    DIAG_LOG(kLogError) << " : " << name << " DeformatJson or ValidateData failed";
    parsed.code = RESULT_DIAGNOSTIC_INVALID_PARAM;
  }

  if (has_call_id) {
    parsed.jsCallId = std::move(call_id);
  } else {
    DIAG_LOG(kLogError) << " : "
                        << "jsCallId"
                        << " not exist";
    parsed.code = RESULT_DIAGNOSTIC_SUCCESS;
  }
  return parsed;
}

}  // namespace diagnostic
