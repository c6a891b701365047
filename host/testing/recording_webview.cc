/*
 * Plays the web-view service for tests: RecordingWebView owns instances in a map keyed by id, and
 * each instance records executed scripts as UTF-8, counts reloads and keeps non-owned sinks.
 * SendPageMessage plays the page towards those sinks, while PostedTexts, PostedMessages and
 * PostedData peel the recorded scripts down to the native2js argument, its parsed JSON and its
 * data member, each built on the previous one.
 */
#include "recording_webview.h"

#include <algorithm>
#include <utility>

#include "json_text.h"

namespace host::testing {

RecordingWebViewInstance::RecordingWebViewInstance(Ruv::CStringW id) : id_(std::move(id)) {}

bool RecordingWebViewInstance::Reload() {
  ++reload_count_;
  return reload_result_;
}

bool RecordingWebViewInstance::ExecuteScript(const Ruv::CStringW& script) {
  scripts_.push_back(ruv_str_convert::WideToUtf8(script));
  return execute_script_result_;
}

bool RecordingWebViewInstance::AddSink(IUnifyWebViewInstSink* sink) {
  if (sink == nullptr || std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) {
    return false;
  }
  sinks_.push_back(sink);
  return true;
}

bool RecordingWebViewInstance::RemoveSink(IUnifyWebViewInstSink* sink) {
  const auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  if (it == sinks_.end()) return false;
  sinks_.erase(it);
  return true;
}

bool RecordingWebViewInstance::SendPageMessage(const std::string& utf8) {
  const Ruv::CStringW message = ruv_str_convert::Utf8ToWide(utf8);
  bool handled = false;
  // A sink may add or remove sinks while it is told.
  const std::vector<IUnifyWebViewInstSink*> snapshot = sinks_;
  for (IUnifyWebViewInstSink* sink : snapshot) {
    // Checked against the live list, so a sink removed by an earlier sink during this loop is
    // skipped; a sink added during the loop is not in the snapshot and first hears the next
    // message.
    if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) continue;
    // Every sink writes the same flag, so the result is its value after the last sink ran.
    sink->OnWebMessageReceived(this, message, &handled);
  }
  return handled;
}

std::vector<std::string> RecordingWebViewInstance::PostedTexts() const {
  std::vector<std::string> texts;
  for (const std::string& script : scripts_) {
    if (std::optional<std::string> text = Native2JsArgument(script)) {
      texts.push_back(std::move(*text));
    }
  }
  return texts;
}

std::vector<Json::Value> RecordingWebViewInstance::PostedMessages() const {
  std::vector<Json::Value> messages;
  for (const std::string& text : PostedTexts()) {
    messages.push_back(ParseJson(text).value_or(Json::Value()));
  }
  return messages;
}

std::vector<Json::Value> RecordingWebViewInstance::PostedData() const {
  std::vector<Json::Value> data;
  for (const Json::Value& message : PostedMessages()) {
    // A message that is not an object, or has no data member, gives a null value, so the result
    // keeps one entry per posted text.
    data.push_back(message.isObject() ? message.get("data", Json::Value()) : Json::Value());
  }
  return data;
}

void RecordingWebViewInstance::ClearRecords() {
  scripts_.clear();
  reload_count_ = 0;
}

std::optional<std::string> RecordingWebViewInstance::Native2JsArgument(std::string_view script) {
  // The size check leaves room for the closing parenthesis after the prefix; the prefix followed
  // only by ")" yields an empty text.
  if (script.size() < kNative2JsPrefix.size() + 1 ||
      script.substr(0, kNative2JsPrefix.size()) != kNative2JsPrefix || script.back() != ')') {
    return std::nullopt;
  }
  script.remove_prefix(kNative2JsPrefix.size());
  script.remove_suffix(1);
  return std::string(script);
}

std::optional<Json::Value> RecordingWebViewInstance::ParseJson(std::string_view text) {
  Json::Value value;
  if (!ParseJsonText(text, &value, nullptr, JsonSyntax::kStrict)) return std::nullopt;
  return value;
}

IUnifyWebViewInstance* RecordingWebView::GetInstance(const Ruv::CStringW& instance_id) {
  ++lookup_count_;
  return Instance(instance_id);
}

RecordingWebViewInstance* RecordingWebView::AddInstance(const Ruv::CStringW& instance_id) {
  // operator[] inserts an empty slot for a new id, which is filled next; an existing instance is
  // returned as is, with its records and sinks.
  std::unique_ptr<RecordingWebViewInstance>& slot = instances_[instance_id];
  if (slot == nullptr) slot = std::make_unique<RecordingWebViewInstance>(instance_id);
  return slot.get();
}

bool RecordingWebView::RemoveInstance(const Ruv::CStringW& instance_id) {
  return instances_.erase(instance_id) != 0;
}

RecordingWebViewInstance* RecordingWebView::Instance(const Ruv::CStringW& instance_id) {
  const auto it = instances_.find(instance_id);
  return it != instances_.end() ? it->second.get() : nullptr;
}

}  // namespace host::testing
