/*
 * Runs the page's data-store commands against a JSON object that the caller owns.
 * ApplyDataOperation first calls CheckDataOperation, which checks value sizes, key counts and the
 * kind of operation without touching the store. Only then does it change the store or read it into
 * `result`. A store that is not an object afterwards is reset to an empty object. PayloadReply
 * wraps the result for the page.
 */
#include "commands/data_store_operation.h"

#include <string>
#include <utility>

#include "diagnostic_log.h"
#include "json_text.h"

namespace diagnostic {
namespace {

// Limits the keys an overwrite may carry and the keys the store may hold after an update; get and
// delete are not counted.
constexpr size_t kMaxStoreKeys = 10;
// The page's own values are a few KiB; a bigger one would cost the loop and the store dearly.
constexpr size_t kMaxStoreValueBytes = 1 << 20;

// Strings are measured by their raw length without quotes; any other value by its compact JSON
// text, so the number 123 counts 3 bytes and {"a":1} counts 7.
size_t ValueBytes(const Json::Value& value) {
  return value.isString() ? value.asString().size() : host::WriteCompactJson(value).size();
}

// For an object each member is measured on its own, so several members just under 1 MiB pass
// together; any other value is measured whole.
bool AnyValueTooBig(const Json::Value& object) {
  if (!object.isObject()) return ValueBytes(object) > kMaxStoreValueBytes;
  for (const auto& key : object.getMemberNames()) {
    if (ValueBytes(object[key]) > kMaxStoreValueBytes) return true;
  }
  return false;
}

// The checks that need no store.
ResultCode CheckDataOperation(const FEDataInfo& info) {
  const size_t keys = info.data.entries.size();
  bool too_big = false;
  // An overwrite stores the raw "data" member of the request, so that member is what gets
  // measured, not the parsed entries.
  if (info.operation == FEDataInfo::kOverwrite && HasMember(info.lastJson, "data")) {
    too_big = AnyValueTooBig(info.lastJson["data"]);
  } else if (info.operation == FEDataInfo::kUpdate) {
    for (const auto& entry : info.data.entries)
      too_big |= ValueBytes(entry.second) > kMaxStoreValueBytes;
  }
  if (too_big) {
    DIAG_LOG(kLogError) << ": a value is above " << kMaxStoreValueBytes << " bytes";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  // Here `keys` is the number of parsed entries; a get with none is a full read, so it needs no
  // keys.
  switch (info.operation) {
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
                          << " " << info.operation;
      return RESULT_DIAGNOSTIC_INVALID_OPERATION;
  }
}

}  // namespace

ResultCode ApplyDataOperation(const FEDataInfo& info, Json::Value& store, Json::Value& result) {
  const ResultCode code = CheckDataOperation(info);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;
  const auto& entries = info.data.entries;
  switch (info.operation) {
    case FEDataInfo::kGet:
      if (entries.empty()) {
        result = store;
        break;
      }
      // Reading a missing key stores it as null, so a later full read lists it.
      for (const auto& entry : entries) result[entry.first] = store[entry.first];
      break;
    case FEDataInfo::kUpdate: {
      // Only keys not yet in the store raise the count, and this check finishes before any write.
      // With 9 keys stored, an update of one old and two new keys reaches 10, then 11, and fails
      // with the store unchanged.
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
      // An overwrite without "data" sets the store to null, which the object reset below turns
      // into {}.
      store = HasMember(info.lastJson, "data") ? info.lastJson["data"] : Json::Value();
      break;
    case FEDataInfo::kDelete:
      for (const auto& entry : entries) store.removeMember(entry.first);
      break;
    default:
      break;
  }
  // This also catches "data" that is not an object, such as 5, so the store stays an object.
  if (!store.isObject()) store = Json::Value(Json::objectValue);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

Json::Value PayloadReply(Json::Value result) {
  Json::Value reply(Json::objectValue);
  reply["payload"] = std::move(result);
  return reply;
}

}  // namespace diagnostic
