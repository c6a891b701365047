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
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "call_too_frequently_guard.h"
#include "diagnostic_request_handler.h"
#include "diagnostic_tasks.h"
#include "fnv1a_hash.h"
#include "idiagnostic_delegate.h"
#include "kpref/policy_provider.h"
#include "messages/diag_msg.h"
#include "pt/pt_app_api.h"
#include "webview/unify_webview.h"

namespace diagnostic {

using kpref::kPolicyDataViewStatus;
using kpref::kPolicyTpStatEnable;

class DiagnosticFramework : public IDiagnosticDelegate,
                            public kpref::IPolicyUpdateObserver,
                            public std::enable_shared_from_this<DiagnosticFramework>,
                            public IUnifyWebViewInstSink {
 public:
  // The command throttles read the host's monotonic clock (tsl::time_strategy::now).
  DiagnosticFramework();
  // The command throttles read `clock`.
  explicit DiagnosticFramework(CallTooFrequentlyGuard::Clock clock);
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

  // --- Diagnostic tasks ---
  uint32_t OnStartDiagnostic(const WebMsgHeaderPtr& message);
  uint32_t OnStopDiagnostic(const WebMsgHeaderPtr& message);
  // The running task with that id, or null.
  std::shared_ptr<TaskDetailInfo> FindRunningTask(uint64_t task_id) const;
  size_t RunningTaskCount() const { return runningTasks_.size(); }
  // True once the throttle of the command whose top task is `task_id` has nothing left to do;
  // it is then retired.
  bool IsAdapterForTaskOutdated(uint64_t task_id);
  // Called by TaskDetailInfo as it joins and leaves its group.
  std::list<uint64_t>::iterator AddGroupChild(const TaskDetailInfo& task);
  void RemoveGroupChild(const TaskDetailInfo& task);

 private:
  using Handler = uint32_t (DiagnosticFramework::*)(const WebMsgHeaderPtr& message);

  // An entry of the command table.
  struct Command {
    Handler handler;
    std::optional<CallTooFrequentlyGuard> throttle;  // empty: the command is not throttled
  };

  // A policy value as last read, and whether it has been read at all.
  struct KnownFlag {
    bool value = false;
    bool known = false;
  };

  void RegisterCommandHandlers(const CallTooFrequentlyGuard::Clock& clock);
  // The throttle of the command `function_name`; null when it has none.
  CallTooFrequentlyGuard* Throttle(const std::string& function_name);

  // --- Diagnostic tasks ---
  uint32_t TraverseRunTask(const std::string& js_call_id, uint64_t parent_task_id,
                           const std::shared_ptr<StartTaskHeader>& task, uint32_t timeout,
                           std::vector<ReportStartErrorInfo>* errors,
                           const std::shared_ptr<TaskRateLimitInfo>& rate_limit);
  bool AddTaskIntoList(const std::string& js_call_id, uint64_t parent_task_id,
                       const std::shared_ptr<StartTaskHeader>& task, uint32_t timeout,
                       IDiagnosticProvider* provider,
                       const std::shared_ptr<TaskRateLimitInfo>& rate_limit);
  std::shared_ptr<TaskRateLimitInfo> AddRateLimitAdapter(const StartDiagInfo& info);
  void InitTimeoutTask(const std::shared_ptr<TaskDetailInfo>& record, uint32_t timeout);
  void OnTaskTimeout(const std::shared_ptr<TaskDetailInfo>& record);
  // A "StopDiagnostic" message made by the framework itself; null when it cannot be made.
  WebMsgHeaderPtr NewInternalStop(const std::string& js_call_id);
  bool IsTaskIdKnown(uint64_t task_id) const;
  void ParkDelayedTask(int32_t provider_type, DelayedTask delayed);
  void NewDelayRunningTaskTimer();
  // Posts a retry of the delayed tasks of `provider_type` when it has any.
  void ScheduleDelayedRetry(int32_t provider_type);
  void RunDelayedTasks(int32_t provider_type);
  void RemoveRunningTask(uint64_t task_id);
  // Stops one entry of a StopDiagnostic; collects the report of a group or an unknown id.
  void StopListedTask(const WebMsgHeaderPtr& message, const StopTask& entry, bool forced,
                      bool in_group, std::vector<Json::Value>* reports);
  void StopAllTasks(const WebMsgHeaderPtr& message, bool silent);
  // Drops every delayed task of a provider type, without reports.
  void DropDelayedTasks(int32_t provider_type);
  // Drops a delayed task; false when `task_id` is not waiting.
  bool TakeDelayedTask(uint64_t task_id, DelayedTask* taken);
  void PostStartErrors(const std::string& js_call_id, std::vector<ReportStartErrorInfo>& errors);
  void PostManualStop(const std::string& js_call_id, const DelayedTask& delayed);
  void InitPolicyObserver();
  void ReadMemlogFileSetting();
  // The attached instance, or null.
  IUnifyWebViewInstance* AttachedInstance() const;
  // Builds the error answer of a failed command and posts it.
  void AnswerError(const WebMsgHeaderPtr& message, const std::string& js_call_id, int32_t code);
  // Posts a notification: empty call id, code 0, `msg_type` naming it.
  void PostNotification(Json::Value& message);

  std::map<int32_t, IDiagnosticProvider*> providers_;
  std::unordered_map<std::string, Command, Fnv1aHash> handlers_;
  bool closing_ = false;
  Ruv::CStringW webviewInstanceId_;
  bool memlogFileEnabled_ = false;
  KnownFlag dataViewStatus_;
  KnownFlag tpStatEnable_;
  bool tpStatMandatory_ = false;
  bool policyObserverAdded_ = false;
  // The page's history store, kept for this run only.
  Json::Value history_{Json::objectValue};

  // --- Diagnostic tasks ---
  std::unordered_map<uint64_t, std::shared_ptr<TaskDetailInfo>, Fnv1aHash> runningTasks_;
  std::unordered_map<int32_t, DelayedTaskList, Fnv1aHash> delayedTasks_;
  // Ids of every delayed task, so that a start checks for duplicates in constant time.
  std::unordered_set<uint64_t, Fnv1aHash> delayedTaskIds_;
  std::unordered_map<uint64_t, std::shared_ptr<TaskRateLimitInfo>, Fnv1aHash> rateLimits_;
  std::unordered_map<uint64_t, std::list<uint64_t>, Fnv1aHash> groupChildren_;
  // Ids of the groups whose sub-tasks are being started right now.
  std::unordered_set<uint64_t, Fnv1aHash> openGroups_;
  std::shared_ptr<korvotask::ITask> delayTimer_;

  // --- Commands the framework answers itself, and what they share ---
 public:
  // Finds the PT application and its web service, once; true when both are there.
  virtual bool InitPTAndWebSvr();
  // "SetAutosaveFile".
  virtual uint32_t OnSetAutoSaveFile(const WebMsgHeaderPtr& message);

 private:
  using PhoneTestPaths = std::unordered_map<int32_t, Ruv::CStringW, Fnv1aHash>;
  static PhoneTestPaths MakePhoneTestPaths();

  uint32_t OnGetBasicInfo(const WebMsgHeaderPtr& message);
  uint32_t OnExportMemoryLog(const WebMsgHeaderPtr& message);
  uint32_t OnSetMemlogLevel(const WebMsgHeaderPtr& message);
  uint32_t OnOpenLogFolder(const WebMsgHeaderPtr& message);
  uint32_t OnShowCertViewer(const WebMsgHeaderPtr& message);
  uint32_t OnExportCert(const WebMsgHeaderPtr& message);
  uint32_t OnHistory(const WebMsgHeaderPtr& message);
  uint32_t OnLocalData(const WebMsgHeaderPtr& message);
  uint32_t OnVisitHttp(const WebMsgHeaderPtr& message);
  uint32_t OnExportDataCommand(const WebMsgHeaderPtr& message);
  uint32_t OnRefreshWebviewApp(const WebMsgHeaderPtr& message);
  uint32_t OnCloseWebviewApp(const WebMsgHeaderPtr& message);
  uint32_t OnGetLoginedUrls(const WebMsgHeaderPtr& message);
  uint32_t OnCustomizeCommand(const WebMsgHeaderPtr& message);

  // History and LocalData: validation alone, then validation and the operation on `store`.
  uint32_t CheckDataOperation(const WebMsgHeaderPtr& message);
  uint32_t HandleDataOperation(const WebMsgHeaderPtr& message, Json::Value& store,
                               Json::Value& result);

  // VisitHttp, in the order it runs them.
  bool CheckHttpParams(const WebMsgHeaderPtr& message, uint32_t* code, int32_t* method,
                       int32_t* req_type);
  bool HttpVisitPreCheck_PhoneTest(pt::ITLPTAppAPI* app_api, uint32_t* code);
  bool SendPhoneTestRequest(const WebMsgHeaderPtr& message, int32_t method, int32_t req_type,
                            uint32_t* code);
  bool FormatDiagnosticCommonParam(const WebMsgHeaderPtr& message, int32_t method, int32_t req_type,
                                   uint32_t* code, DiagnosticCommonParam* params);
  bool ConstructPhoneTestRequest(const std::shared_ptr<kDiagnosticRequestHandler>& handler,
                                 pt::HttpRequestEntity* entity, uint32_t* code);
  void OnGetDiagnosticPhoneTestResponse(kDiagnosticRequestHandler& handler);

  pt::ITLPTAppAPI* ptAppApi_ = nullptr;    // not owned; null until found
  pt::IWebService* webService_ = nullptr;  // not owned; null until found
  const PhoneTestPaths phoneTestPaths_ = MakePhoneTestPaths();
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_FRAMEWORK_H_
