// BridgeWebView: the host's web-view service with its one instance, the page of the bridge.
// A script "window.korvoSdk.native2js(" + TEXT + ")" hands TEXT to the output callback; page
// texts from the input reach the module through the sinks the module added. Performance
// requests for the page are answered with this process's figures, through the main thread's
// queue, as "update" reports of the task they name.
//
// Thread-safety: main thread only. Sinks are not owned.
#ifndef APP_BRIDGE_WEBVIEW_H_
#define APP_BRIDGE_WEBVIEW_H_

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "webview/unify_webview.h"

namespace korvo_diag {

class BridgeWebView : public IUnifyWebViewService, public IUnifyWebViewInstance {
 public:
  using TextCallback = std::function<void(const std::string& utf8_text)>;
  using PostToMain = std::function<void(std::function<void()>)>;

  BridgeWebView(Ruv::CStringW instance_id, TextCallback on_page_message, PostToMain post_to_main);

  // IUnifyWebViewService
  IUnifyWebViewInstance* GetInstance(const Ruv::CStringW& instance_id) override;
  bool RequestPerformanceSummary(const Ruv::CStringW& webview_id, const std::string& js_call_id,
                                 uint64_t task_id) override;
  bool RequestWebviewInfo(const Ruv::CStringW& webview_id, const std::string& js_call_id,
                          uint64_t task_id) override;
  bool EndPerformanceRequests() override;

  // IUnifyWebViewInstance
  const Ruv::CStringW& GetInstanceId() const override { return instance_id_; }
  bool Reload() override;
  bool ExecuteScript(const Ruv::CStringW& script) override;
  bool AddSink(IUnifyWebViewInstSink* sink) override;
  bool RemoveSink(IUnifyWebViewInstSink* sink) override;

  // Hands a page text to the sinks, as the page posting a message; false when no sink took it.
  bool DeliverPageText(const Ruv::CStringW& text);

 private:
  // Queues a report of `payload` for the task; false for another web view's id.
  bool PostReport(const Ruv::CStringW& webview_id, const std::string& js_call_id, uint64_t task_id,
                  const char* task_type, std::function<Json::Value()> payload);

  const Ruv::CStringW instance_id_;
  const TextCallback on_page_message_;
  const PostToMain post_to_main_;
  std::vector<IUnifyWebViewInstSink*> sinks_;
  // Queued reports carry the round they belong to and are dropped once it has ended or this
  // object is gone.
  const std::shared_ptr<uint64_t> round_ = std::make_shared<uint64_t>(0);
};

}  // namespace korvo_diag

#endif  // APP_BRIDGE_WEBVIEW_H_
