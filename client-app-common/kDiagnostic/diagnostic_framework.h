// DiagnosticFramework: the module as the host and the providers see it. It keeps the
// host-facing interfaces and wires the parts that do the work:
// - CommandRouter: page texts to the handlers of the command table (commands/);
// - TaskTable: the diagnostic tasks, their time-outs, retries and report throttles;
// - PageOutlet: every message to the page, through the attached web view or the page object;
// - ProviderRegistry: the providers, by type;
// - ClientSwitches: the switches the page shows, and the two observed policies.
//
// Ownership: always held by shared pointers (the module client and every provider). Work that
// ends after its command (an HTTP answer, an export written on the I/O runner) holds it weakly
// and does nothing once it is gone; the task table's timers hold the table weakly and die
// with it. Providers are not owned: each unregisters itself before it dies.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_FRAMEWORK_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_FRAMEWORK_H_

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "client_switches.h"
#include "command_router.h"
#include "idiagnostic_delegate.h"
#include "kpref/policy_provider.h"
#include "monotonic_clock.h"
#include "page_outlet.h"
#include "provider_registry.h"
#include "pt_services.h"
#include "task_table.h"
#include "webview/unify_webview.h"

namespace diagnostic {

class DiagnosticFramework : public IDiagnosticDelegate,
                            public kpref::IPolicyUpdateObserver,
                            public std::enable_shared_from_this<DiagnosticFramework>,
                            public IUnifyWebViewInstSink {
 public:
  // The command throttles read the host's monotonic clock.
  DiagnosticFramework();
  // The command throttles read `clock`.
  explicit DiagnosticFramework(host::MonotonicClock clock);
  ~DiagnosticFramework() override;
  DiagnosticFramework(const DiagnosticFramework&) = delete;
  DiagnosticFramework& operator=(const DiagnosticFramework&) = delete;

  // IDiagnosticDelegate
  bool RegisterProvider(int32_t provider_type, IDiagnosticProvider* provider) override;
  void UnregisterProvider(int32_t provider_type) override;
  bool OnProviderNotify(int32_t provider_type, const std::string& js_call_id, Json::Value& message,
                        uint32_t code) override;
  void OnWebMessageRecieved(const std::string& message) override;
  void AttachWebview(const Ruv::CStringW& instance_id) override;
  void DetachWebview(const Ruv::CStringW& instance_id) override;
  void ForceStopDiagnostic() override;
  void NotifyTestCert(const std::string& url) override;
  void NotifyTestMeeting() override;
  void NotifyPTLogined() override;
  void ClearHistory() override;
  void NotifyOpenDataViewerTab() override;
  void NotifyAfterInit() override {}
  void NotifyBeforeTerm() override;
  bool ShowExplorer(const Ruv::CStringW& path) override;

  // kpref::IPolicyUpdateObserver
  void OnPolicyUpdate(const std::set<kpref::PolicyId>& changed) override;

  // IUnifyWebViewInstSink: only the page's messages matter here.
  void OnCreated(IUnifyWebViewInstance*) override {}
  void OnNavigationStarting(IUnifyWebViewInstance*, const Ruv::CStringW&) override {}
  void OnNavigationCompleted(IUnifyWebViewInstance*, bool) override {}
  void OnDocumentTitleChanged(IUnifyWebViewInstance*, const Ruv::CStringW&) override {}
  void OnWebMessageReceived(IUnifyWebViewInstance* inst, const Ruv::CStringW& message,
                            bool* handled) override;
  void OnScriptResult(IUnifyWebViewInstance*, const Ruv::CStringW&) override {}
  void OnFocusChanged(IUnifyWebViewInstance*, bool) override {}
  void OnVisibilityChanged(IUnifyWebViewInstance*, bool) override {}
  void OnSizeChanged(IUnifyWebViewInstance*, int32_t, int32_t) override {}
  void OnNewWindowRequested(IUnifyWebViewInstance*, const Ruv::CStringW&) override {}
  void OnDownloadStarting(IUnifyWebViewInstance*, const Ruv::CStringW&) override {}
  void OnProcessFailed(IUnifyWebViewInstance*, int32_t) override {}
  void OnPermissionRequested(IUnifyWebViewInstance*, int32_t) override {}
  void OnZoomChanged(IUnifyWebViewInstance*, double) override {}
  void OnCloseRequested(IUnifyWebViewInstance*) override {}
  void OnDestroyed(IUnifyWebViewInstance*) override {}

  bool closing() const { return closing_; }
  bool memlogFileEnabled() const { return switches_.memlogFileEnabled(); }
  PageOutlet& outlet() { return *outlet_; }
  const TaskTable& tasks() const { return *tasks_; }

 private:
  void InitPolicyObserver();
  CommandContext MakeCommandContext();

  // Constant after construction; declared before what is built from them.
  const std::shared_ptr<PageOutlet> outlet_;
  const std::shared_ptr<ProviderRegistry> providers_;
  const std::shared_ptr<TaskTable> tasks_;

  ClientSwitches switches_;
  PtServices pt_;
  CommandRouter router_;
  bool closing_ = false;
  bool policyObserverAdded_ = false;
  // The page's history store, kept for this run only.
  Json::Value history_{Json::objectValue};
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_FRAMEWORK_H_
