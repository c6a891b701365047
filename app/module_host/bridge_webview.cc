/*
 * A headless web-view service with a single instance. Scripts that call native2js become output
 * texts, and input texts go to the module's sinks. Performance and info requests are answered
 * later through the main-thread queue. Each report is tied to the current round, and
 * EndPerformanceRequests starts a new round so that reports queued before it are dropped.
 */
#include "module_host/bridge_webview.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "json_text.h"
#include "system/process_performance.h"

namespace korvo_diag {
namespace {

// A script must start with this prefix and end with the suffix for its middle to count as a page
// message.
constexpr wchar_t kScriptPrefix[] = L"window.korvoSdk.native2js(";
constexpr wchar_t kScriptSuffix[] = L")";
// The bridge's page is text on pipes: no browser engine and no window, hence no size.
constexpr char kEngine[] = "korvo-diag bridge (headless)";

}  // namespace

BridgeWebView::BridgeWebView(Ruv::CStringW instance_id, TextCallback on_page_message,
                             PostToMain post_to_main)
    : instance_id_(std::move(instance_id)),
      on_page_message_(std::move(on_page_message)),
      post_to_main_(std::move(post_to_main)) {}

IUnifyWebViewInstance* BridgeWebView::GetInstance(const Ruv::CStringW& instance_id) {
  // Any id but the one instance gives null.
  return instance_id == instance_id_ ? this : nullptr;
}

bool BridgeWebView::RequestPerformanceSummary(const Ruv::CStringW& webview_id,
                                              const std::string& js_call_id, uint64_t task_id) {
  // The figures are read when the queued closure runs on the main thread, not when the request
  // arrives.
  return PostReport(webview_id, js_call_id, task_id, "getPerformanceSummary", [] {
    return host::linux_host::ProcessFiguresJson(host::linux_host::ReadProcessFigures());
  });
}

bool BridgeWebView::RequestWebviewInfo(const Ruv::CStringW& webview_id,
                                       const std::string& js_call_id, uint64_t task_id) {
  const std::string page = ruv_str_convert::WideToUtf8(webview_id);
  return PostReport(webview_id, js_call_id, task_id, "getWebviewInfo", [page] {
    Json::Value info(Json::objectValue);
    info["engine"] = kEngine;
    info["page"] = page;
    info["size"] = Json::Value();
    return info;
  });
}

bool BridgeWebView::EndPerformanceRequests() {
  // Moving the counter makes every report queued in the old round stale.
  ++*round_;
  return true;
}

bool BridgeWebView::PostReport(const Ruv::CStringW& webview_id, const std::string& js_call_id,
                               uint64_t task_id, const char* task_type,
                               std::function<Json::Value()> payload) {
  if (webview_id != instance_id_ || !post_to_main_) return false;
  // The weak_ptr fails once this object is gone, so the closure never touches a destroyed this.
  // started fixes the round at queue time.
  const std::weak_ptr<uint64_t> round = round_;
  post_to_main_([this, round, started = *round_, js_call_id, task_id, task_type,
                 payload = std::move(payload)] {
    const std::shared_ptr<uint64_t> current = round.lock();
    if (current == nullptr || *current != started) return;
    Json::Value report(Json::objectValue);
    report["taskId"] = Json::UInt64(task_id);
    report["taskType"] = task_type;
    report["msg_type"] = "update";
    report["payload"] = payload();
    report["jsCallId"] = js_call_id;
    report["code"] = 0;
    report["success"] = true;
    Json::Value message(Json::objectValue);
    // Wrapped in "data", like the module's own messages for the page.
    message["data"] = std::move(report);
    on_page_message_(host::WriteCompactJson(message));
  });
  return true;
}

bool BridgeWebView::Reload() {
  fprintf(stderr, "korvo-diag: the module asked the page to reload\n");
  return true;
}

bool BridgeWebView::ExecuteScript(const Ruv::CStringW& script) {
  const std::wstring_view prefix = kScriptPrefix;
  const std::wstring_view suffix = kScriptSuffix;
  const std::wstring_view text = script;
  // For example, native2js({"a":1}) passes the prefix and suffix checks and hands {"a":1} to the
  // callback.
  if (text.size() < prefix.size() + suffix.size() || text.substr(0, prefix.size()) != prefix ||
      text.substr(text.size() - suffix.size()) != suffix) {
    fprintf(stderr, "korvo-diag: ignoring a script that is not a page message: %s\n",
            ruv_str_convert::WideToUtf8(text.substr(0, 80)).c_str());
    return false;
  }
  const std::wstring_view argument =
      text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  on_page_message_(ruv_str_convert::WideToUtf8(argument));
  return true;
}

bool BridgeWebView::AddSink(IUnifyWebViewInstSink* sink) {
  // A null or already-added sink is refused.
  if (sink == nullptr || std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) {
    return false;
  }
  sinks_.push_back(sink);
  return true;
}

bool BridgeWebView::RemoveSink(IUnifyWebViewInstSink* sink) {
  const auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  if (it == sinks_.end()) return false;
  sinks_.erase(it);
  return true;
}

bool BridgeWebView::DeliverPageText(const Ruv::CStringW& text) {
  bool handled = false;
  // A copy: a sink may remove itself while it handles the text.
  const std::vector<IUnifyWebViewInstSink*> sinks = sinks_;
  for (IUnifyWebViewInstSink* sink : sinks) {
    // Skips a sink that an earlier sink removed during this delivery.
    if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) continue;
    bool taken = false;
    sink->OnWebMessageReceived(this, text, &taken);
    // Every sink still sees the text after one has taken it.
    handled = handled || taken;
  }
  return handled;
}

}  // namespace korvo_diag
