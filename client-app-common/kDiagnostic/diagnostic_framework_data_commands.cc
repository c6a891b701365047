// The page's two key-value stores: "History" for this run, "LocalData" kept in a host policy.
#include <string>

#include "command_prologue.h"
#include "diagnostic_framework.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "json_text.h"
#include "kpref/policy_provider.h"
#include "messages/command_bodies.h"

namespace diagnostic {
namespace {

// At most 10 keys may be stored; an update that would make an 11th key is refused.
constexpr size_t kMaxStoreKeys = 10;
// The page's own values are a few KiB; a bigger one would cost the loop and the store dearly.
constexpr size_t kMaxStoreValueBytes = 1 << 20;
using kpref::kPolicyLocalData;

// The store kept in policy 85; an empty object when it is unset or unreadable.
Json::Value ReadLocalDataStore() {
  // Every failure path returns this empty object, so callers always get an object.
  Json::Value store(Json::objectValue);
  Ruv::CStringW text;
  if (!Ruv::QueryStringPolicyValueFromMemory(kPolicyLocalData, &text, nullptr)) return store;
  Json::Value parsed;
  // Text that parses to a non-object, such as an array, counts as unreadable.
  if (!host::ParseJsonText(ruv_str_convert::WideToUtf8(text), &parsed) || !parsed.isObject()) {
    DIAG_LOG(kLogError) << ": parse json failed";
    return store;
  }
  return parsed;
}

// Strings are measured without quotes, other values by their compact JSON. For example, "abc"
// counts 3 bytes and the number 12345 counts 5.
size_t ValueBytes(const Json::Value& value) {
  return value.isString() ? value.asString().size() : host::WriteCompactJson(value).size();
}

bool AnyValueTooBig(const Json::Value& object) {
  // A non-object is measured as one value; an object is checked member by member.
  if (!object.isObject()) return ValueBytes(object) > kMaxStoreValueBytes;
  for (const auto& key : object.getMemberNames()) {
    if (ValueBytes(object[key]) > kMaxStoreValueBytes) return true;
  }
  return false;
}

Json::Value PayloadReply(Json::Value result) {
  Json::Value reply(Json::objectValue);
  reply["payload"] = std::move(result);
  return reply;
}

}  // namespace

// Checks size first, then the key count per operation. A get passes with any keys; update and
// delete need at least one key; overwrite allows at most 10.
uint32_t DiagnosticFramework::CheckDataOperation(const WebMsgHeaderPtr& message) {
  auto* info = message != nullptr ? message->BodyAs<FEDataInfo>() : nullptr;
  if (info == nullptr) {
    DIAG_LOG(kLogError) << " cast to "
                        << "FEDataInfo"
                        << " failed";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  const size_t keys = info->data.entries.size();
  bool too_big = false;
  // For an overwrite the sizes come from lastJson's "data". For an update they come from the
  // entries.
  if (info->operation == FEDataInfo::kOverwrite && HasMember(info->lastJson, "data")) {
    too_big = AnyValueTooBig(info->lastJson["data"]);
  } else if (info->operation == FEDataInfo::kUpdate) {
    for (const auto& entry : info->data.entries)
      too_big |= ValueBytes(entry.second) > kMaxStoreValueBytes;
  }
  if (too_big) {
    DIAG_LOG(kLogError) << ": a value is above " << kMaxStoreValueBytes << " bytes";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  switch (info->operation) {
    case FEDataInfo::kGet:
      return RESULT_DIAGNOSTIC_SUCCESS;
    case FEDataInfo::kUpdate:
    case FEDataInfo::kDelete:
      if (keys == 0) {
        DIAG_LOG(kLogError) << ": data have no valid key";
        return RESULT_DIAGNOSTIC_NO_VALID_KEY;
      }
      return RESULT_DIAGNOSTIC_SUCCESS;
    case FEDataInfo::kOverwrite:
      if (keys > kMaxStoreKeys) {
        DIAG_LOG(kLogError) << ": data have too many keys";
        return RESULT_DIAGNOSTIC_TOO_MANY_KEYS;
      }
      return RESULT_DIAGNOSTIC_SUCCESS;
    default:
      DIAG_LOG(kLogError) << " Invalid "
                          << "operation"
                          << " " << info->operation;
      return RESULT_DIAGNOSTIC_INVALID_OPERATION;
  }
}

// Runs the checks, then applies the operation to store and fills result only for a get. BodyAs is
// dereferenced without a test because CheckDataOperation has already refused a null body.
uint32_t DiagnosticFramework::HandleDataOperation(const WebMsgHeaderPtr& message,
                                                  Json::Value& store, Json::Value& result) {
  const uint32_t code = CheckDataOperation(message);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;
  const FEDataInfo& info = *message->BodyAs<FEDataInfo>();
  const auto& entries = info.data.entries;
  switch (info.operation) {
    case FEDataInfo::kGet:
      if (entries.empty()) {
        // A get with no keys returns the whole store.
        result = store;
        break;
      }
      // Reading a missing key stores it as null, so a later full read lists it.
      for (const auto& entry : entries) result[entry.first] = store[entry.first];
      break;
    case FEDataInfo::kUpdate: {
      // Every key is counted before any is written, so a refused update leaves the store
      // unchanged. For example, a store with 9 keys and 2 new entries reaches 11 and is refused.
      size_t count = store.size();
      for (const auto& entry : entries) {
        if (!store.isMember(entry.first) && ++count > kMaxStoreKeys) {
          DIAG_LOG(kLogError) << ": data have too many keys";
          return RESULT_DIAGNOSTIC_TOO_MANY_KEYS;
        }
      }
      for (const auto& [key, value] : entries) store[key] = value;
      break;
    }
    case FEDataInfo::kOverwrite:
      // A missing "data" member turns into null, which is replaced by an empty object below.
      store = HasMember(info.lastJson, "data") ? info.lastJson["data"] : Json::Value();
      break;
    case FEDataInfo::kDelete:
      for (const auto& entry : entries) store.removeMember(entry.first);
      break;
    default:
      break;
  }
  // After an overwrite with no object, the store is never left as a non-object.
  if (!store.isObject()) store = Json::Value(Json::objectValue);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

// History lives in history_ and is lost when the process ends. The reply is posted with code 0
// before success is returned.
uint32_t DiagnosticFramework::OnHistory(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  auto* info =
      BeginCommand<FEDataInfo>(message, "FEDataInfo", DIAG_LOG_SITE, {}, diagnostic_page_, &code);
  if (info == nullptr) return code;
  Json::Value result(Json::objectValue);
  code = HandleDataOperation(message, history_, result);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;
  Json::Value reply = PayloadReply(std::move(result));
  PostMessageToWebview(message->jsCallId, 0, reply);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

uint32_t DiagnosticFramework::OnLocalData(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  auto* info =
      BeginCommand<FEDataInfo>(message, "FEDataInfo", DIAG_LOG_SITE, {}, diagnostic_page_, &code);
  if (info == nullptr) return code;
  // The store is re-read from the policy on every call, so edits made elsewhere are seen.
  Json::Value store = ReadLocalDataStore();
  Json::Value result(Json::objectValue);
  code = HandleDataOperation(message, store, result);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;

  // Only changing operations write the store back, as compact JSON.
  if (info->operation != FEDataInfo::kGet) {
    const Ruv::CStringW text = ruv_str_convert::Utf8ToWide(host::WriteCompactJson(store));
    if (!Ruv::UpdateUserSettingAsString(kPolicyLocalData, text, 1, nullptr)) {
      DIAG_LOG(kLogError) << ": update policy failed";
      return RESULT_DIAGNOSTIC_UPDATE_POLICY_FAILED;
    }
  } else {
    // The data-view status is queried once and then reused. A failed query counts as false.
    if (!dataViewStatus_.known) {
      bool value = false;
      dataViewStatus_.value =
          Ruv::QueryBooleanPolicyValueFromMemory(kPolicyDataViewStatus, &value, nullptr) && value;
      dataViewStatus_.known = true;
    }
    result["dataViewStatus"] = dataViewStatus_.value;
  }
  Json::Value reply = PayloadReply(std::move(result));
  PostMessageToWebview(message->jsCallId, 0, reply);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
