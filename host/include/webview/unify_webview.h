// The host's web-view service, its instances and the sink through which an instance hands the
// page's messages to native code.
//
// Thread-safety: main thread only. A sink is not owned by the instance; it must be removed
// before it dies.
#ifndef HOST_INCLUDE_WEBVIEW_UNIFY_WEBVIEW_H_
#define HOST_INCLUDE_WEBVIEW_UNIFY_WEBVIEW_H_

#include <cstdint>
#include <string>

#include "ruv/cstring.h"

class IUnifyWebViewInstance;

// Sixteen notifications of an instance; a sink acts on those it cares about.
class IUnifyWebViewInstSink {
 public:
  virtual ~IUnifyWebViewInstSink() = default;
  virtual void OnCreated(IUnifyWebViewInstance* inst) = 0;  // 1
  virtual void OnNavigationStarting(IUnifyWebViewInstance* inst,
                                    const Ruv::CStringW& url) = 0;               // 2
  virtual void OnNavigationCompleted(IUnifyWebViewInstance* inst, bool ok) = 0;  // 3
  virtual void OnDocumentTitleChanged(IUnifyWebViewInstance* inst,
                                      const Ruv::CStringW& title) = 0;  // 4
  // The page posted a message; the sink sets *handled when it took it.
  virtual void OnWebMessageReceived(IUnifyWebViewInstance* inst, const Ruv::CStringW& message,
                                    bool* handled) = 0;                                       // 5
  virtual void OnScriptResult(IUnifyWebViewInstance* inst, const Ruv::CStringW& result) = 0;  // 6
  virtual void OnFocusChanged(IUnifyWebViewInstance* inst, bool focused) = 0;                 // 7
  virtual void OnVisibilityChanged(IUnifyWebViewInstance* inst, bool visible) = 0;            // 8
  virtual void OnSizeChanged(IUnifyWebViewInstance* inst, int32_t w, int32_t h) = 0;          // 9
  virtual void OnNewWindowRequested(IUnifyWebViewInstance* inst,
                                    const Ruv::CStringW& url) = 0;  // 10
  virtual void OnDownloadStarting(IUnifyWebViewInstance* inst,
                                  const Ruv::CStringW& url) = 0;                      // 11
  virtual void OnProcessFailed(IUnifyWebViewInstance* inst, int32_t kind) = 0;        // 12
  virtual void OnPermissionRequested(IUnifyWebViewInstance* inst, int32_t kind) = 0;  // 13
  virtual void OnZoomChanged(IUnifyWebViewInstance* inst, double factor) = 0;         // 14
  virtual void OnCloseRequested(IUnifyWebViewInstance* inst) = 0;                     // 15
  virtual void OnDestroyed(IUnifyWebViewInstance* inst) = 0;                          // 16
};

class IUnifyWebViewInstance {
 public:
  virtual ~IUnifyWebViewInstance() = default;
  virtual const Ruv::CStringW& GetInstanceId() const = 0;
  // Asks the page to reload.
  virtual bool Reload() = 0;  // slot 7
  // Runs a script in the page.
  virtual bool ExecuteScript(const Ruv::CStringW& script) = 0;  // slot 8
  virtual bool AddSink(IUnifyWebViewInstSink* sink) = 0;        // slot 17
  virtual bool RemoveSink(IUnifyWebViewInstSink* sink) = 0;     // slot 18
};

class IUnifyWebViewService {
 public:
  virtual ~IUnifyWebViewService() = default;
  // slot 3: the instance with that id, or null.
  virtual IUnifyWebViewInstance* GetInstance(const Ruv::CStringW& instance_id) = 0;

  // Performance data of a web view, which the service posts to the diagnostics page itself as
  // reports of the task `task_id` under the call id `js_call_id`. Each is false when the
  // service cannot serve it (the defaults: a service without performance data).
  // slot 16: one summary of the process and the web view (memory, CPU time, uptime).
  virtual bool RequestPerformanceSummary(const Ruv::CStringW& /*webview_id*/,
                                         const std::string& /*js_call_id*/, uint64_t /*task_id*/) {
    return false;
  }
  // slot 17: the web view's information (engine, page, size).
  virtual bool RequestWebviewInfo(const Ruv::CStringW& /*webview_id*/,
                                  const std::string& /*js_call_id*/, uint64_t /*task_id*/) {
    return false;
  }
  // slot 18: ends both kinds of request; nothing more is posted for them.
  virtual bool EndPerformanceRequests() { return false; }
};

namespace Ruv {
// The installed service, or null.
IUnifyWebViewService* GetUnifyWebViewService();
}  // namespace Ruv

namespace host {
// For the program that provides the service. Not owned; null uninstalls.
void InstallUnifyWebViewService(IUnifyWebViewService* service);
}  // namespace host

#endif  // HOST_INCLUDE_WEBVIEW_UNIFY_WEBVIEW_H_
