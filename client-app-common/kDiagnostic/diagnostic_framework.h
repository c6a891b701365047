// DiagnosticFramework: the centre of the module. It turns page texts into commands and calls
// their handlers, keeps the registry of providers, carries provider reports to the page,
// and tells the page when the two observed host policies change.
//
// Ownership: always held by shared pointers (the module client and every provider); work it
// posts to the host holds it weakly and does nothing once it is gone. Providers are not
// owned: each unregisters itself before it dies.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_FRAMEWORK_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_FRAMEWORK_H_

#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "fnv1a_hash.h"
#include "idiagnostic_delegate.h"
#include "kpref/policy_provider.h"
#include "messages/diag_msg.h"
#include "webview/unify_webview.h"

namespace diagnostic {

inline constexpr kpref::PolicyId kPolicyDataViewStatus = 91;
inline constexpr kpref::PolicyId kPolicyTpStatEnable = 92;

class DiagnosticFramework : public IDiagnosticDelegate,
                            public kpref::IPolicyUpdateObserver,
                            public std::enable_shared_from_this<DiagnosticFramework>,
                            public IUnifyWebViewInstSink {
 public:
  DiagnosticFramework();
  ~DiagnosticFramework() override;
  DiagnosticFramework(const DiagnosticFramework&) = delete;
  DiagnosticFramework& operator=(const DiagnosticFramework&) = delete;

  // IDiagnosticDelegate
  bool RegisterProvider(int32_t provider_type, IDiagnosticProvider* provider) override;
  void UnregisterProvider(int32_t provider_type) override;
  bool OnProviderNotify(int32_t provider_type, const std::string& js_call_id,
                        Json::Value& message, uint32_t code) override;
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

  // Completes `message` (call id, code, success) and hands it to the attached web view, or to
  // diagnostic_page_ when none is attached. False when neither exists.
  bool PostMessageToWebview(const std::string& js_call_id, int32_t code, Json::Value& message);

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
  bool memlogFileEnabled() const { return memlogFileEnabled_; }

 private:
  using Handler = uint32_t (DiagnosticFramework::*)(const WebMsgHeaderPtr& message);

  // A policy value as last read, and whether it has been read at all.
  struct KnownFlag {
    bool value = false;
    bool known = false;
  };

  void RegisterCommandHandlers();
  void InitPolicyObserver();
  void ReadMemlogFileSetting();
  // The attached instance, or null.
  IUnifyWebViewInstance* AttachedInstance() const;
  // Builds the error answer of a failed command and posts it.
  void AnswerError(const WebMsgHeaderPtr& message, const std::string& js_call_id, int32_t code);
  // Posts a notification: empty call id, code 0, `msg_type` naming it.
  void PostNotification(Json::Value& message);

  std::map<int32_t, IDiagnosticProvider*> providers_;
  std::unordered_map<std::string, Handler, Fnv1aHash> handlers_;
  bool closing_ = false;
  Ruv::CStringW webviewInstanceId_;
  bool memlogFileEnabled_ = false;
  KnownFlag dataViewStatus_;
  KnownFlag tpStatEnable_;
  bool tpStatMandatory_ = false;
  bool policyObserverAdded_ = false;
  // The page's history store, kept for this run only.
  Json::Value history_{Json::objectValue};
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_FRAMEWORK_H_
