#include "module_host/leaf_task_tracker.h"

#include "json_text.h"

namespace korvo_diag {
namespace {

bool ParseObject(const std::string& text, Json::Value* root) {
  // The module's own reader, so the tracker waits for exactly what the module starts.
  return host::ParseJsonText(text, root) && root->isObject();
}

std::string NonEmptyString(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  return value.isString() ? value.asString() : std::string();
}

// The leaf ids of a task tree: a task with sub-tasks is a group, any other task a leaf.
void CollectLeaves(const Json::Value& task, std::vector<uint64_t>* leaves) {
  const Json::Value& children = task["tasks"];
  if (children.isArray() && !children.empty()) {
    for (const Json::Value& child : children) {
      if (child.isObject()) CollectLeaves(child, leaves);
    }
  } else if (task["taskId"].isUInt64() && task["taskId"].asUInt64() != 0) {
    leaves->push_back(task["taskId"].asUInt64());
  }
}

}  // namespace

void LeafTaskTracker::OnPageText(const std::string& text) {
  Json::Value root;
  if (!ParseObject(text, &root) || root["functionName"] != "StartDiagnostic") return;
  const std::string call_id = NonEmptyString(root, "jsCallId");
  const Json::Value& params = root["params"];
  if (call_id.empty() || !params.isObject()) return;  // the module starts nothing for it

  std::vector<uint64_t> leaves;
  CollectLeaves(params, &leaves);
  for (uint64_t id : leaves) ++running_[id];
  std::vector<uint64_t>& of_call = started_by_[call_id];
  of_call.insert(of_call.end(), leaves.begin(), leaves.end());
}

void LeafTaskTracker::OnModuleText(const std::string& text) {
  Json::Value root;
  if (!ParseObject(text, &root)) return;
  const Json::Value& message = root["data"].isObject() ? root["data"] : root;
  const Json::Value& code = message["code"];
  // Any integral code, one past the signed range included, without a throwing conversion.
  const bool failed =
      code.isIntegral() && (code.isUInt64() ? code.asUInt64() != 0 : code.asInt64() != 0);

  if (message["taskId"].isUInt64()) {
    const Json::Value& type = message["msg_type"];
    if (type == "stop" || (type.isNull() && failed)) End(message["taskId"].asUInt64());
    return;
  }
  if (!failed) return;
  const auto call = started_by_.find(NonEmptyString(message, "jsCallId"));
  if (call == started_by_.end()) return;
  for (uint64_t id : call->second) End(id);
  started_by_.erase(call);
}

std::vector<uint64_t> LeafTaskTracker::Running() const {
  std::vector<uint64_t> ids;
  for (const auto& [id, count] : running_) ids.push_back(id);
  return ids;
}

void LeafTaskTracker::End(uint64_t task_id) {
  const auto it = running_.find(task_id);
  if (it != running_.end() && --it->second == 0) running_.erase(it);
}

}  // namespace korvo_diag
