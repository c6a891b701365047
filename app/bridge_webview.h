// BridgeWebView: the host's web-view service with its one instance, the page of the bridge.
// A script "window.korvoSdk.native2js(" + TEXT + ")" hands TEXT to the output callback; page
// texts from the input reach the module through the sinks the module added.
//
// Thread-safety: main thread only. Sinks are not owned.
#ifndef APP_BRIDGE_WEBVIEW_H_
#define APP_BRIDGE_WEBVIEW_H_

#include <functional>
#include <string>
#include <vector>

#include "webview/unify_webview.h"

namespace korvo_diag {

class BridgeWebView : public IUnifyWebViewService, public IUnifyWebViewInstance {
 public:
  using TextCallback = std::function<void(const std::string& utf8_text)>;

  BridgeWebView(Ruv::CStringW instance_id, TextCallback on_page_message);

  // IUnifyWebViewService
  IUnifyWebViewInstance* GetInstance(const Ruv::CStringW& instance_id) override;

  // IUnifyWebViewInstance
  const Ruv::CStringW& GetInstanceId() const override { return instance_id_; }
  bool Reload() override;
  bool ExecuteScript(const Ruv::CStringW& script) override;
  bool AddSink(IUnifyWebViewInstSink* sink) override;
  bool RemoveSink(IUnifyWebViewInstSink* sink) override;

  // Hands a page text to the sinks, as the page posting a message; false when no sink took it.
  bool DeliverPageText(const Ruv::CStringW& text);

 private:
  const Ruv::CStringW instance_id_;
  const TextCallback on_page_message_;
  std::vector<IUnifyWebViewInstSink*> sinks_;
};

}  // namespace korvo_diag

#endif  // APP_BRIDGE_WEBVIEW_H_
