#include "bridge_webview.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace korvo_diag {
namespace {

constexpr wchar_t kScriptPrefix[] = L"window.korvoSdk.native2js(";
constexpr wchar_t kScriptSuffix[] = L")";

}  // namespace

BridgeWebView::BridgeWebView(Ruv::CStringW instance_id, TextCallback on_page_message)
    : instance_id_(std::move(instance_id)), on_page_message_(std::move(on_page_message)) {}

IUnifyWebViewInstance* BridgeWebView::GetInstance(const Ruv::CStringW& instance_id) {
  return instance_id == instance_id_ ? this : nullptr;
}

bool BridgeWebView::Reload() {
  fprintf(stderr, "korvo-diag: the module asked the page to reload\n");
  return true;
}

bool BridgeWebView::ExecuteScript(const Ruv::CStringW& script) {
  const std::wstring_view prefix = kScriptPrefix;
  const std::wstring_view suffix = kScriptSuffix;
  const std::wstring_view text = script;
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
    if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) continue;
    bool taken = false;
    sink->OnWebMessageReceived(this, text, &taken);
    handled = handled || taken;
  }
  return handled;
}

}  // namespace korvo_diag
