// CNetworkProvider: the provider of the network task types (adapter information, mtr,
// traceroute, ping, multi-ping, HTTP visit and certificate check), the media path and the
// connection check, whose steps are tasks of this provider (see CheckTasks). Tasks asking for the
// same normalised target and type share one running test; a task joining a running test first gets
// everything the test already reported. At most kMaxTestsPerType tests of a type run at once;
// a task that would start one more is answered "run later".
//
// Runs go to the network-diagnostic library (a sniffer per test) or to the host web service.
// Both may call back on any thread: every callback only posts a main-thread task that holds the
// provider weakly and a copy of what it was given, so a callback that outlives the provider
// does nothing.
//
// Ownership: always held by a shared pointer (the module client). It owns its tests and tasks;
// destroying it ends every run once.
//
// Thread-safety: main thread only, apart from the two callbacks named above.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_NETWORK_PROVIDER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_NETWORK_PROVIDER_H_

#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "fnv1a_hash.h"
#include "idiagnostic_provider.h"
#include "netdiag/net_diagnostic.h"
#include "providers/check_tasks.h"
#include "providers/media_tasks.h"
#include "providers/network_test_info.h"
#include "providers/probe_params.h"
#include "pt/pt_app_api.h"
#include "webservice/web_service_diagnostic.h"

namespace diagnostic {

class CNetworkProvider : public IDiagnosticProvider,
                         public IkWebServiceNetDiagnosticDelegate,
                         public CheckSubRunner,
                         public std::enable_shared_from_this<CNetworkProvider> {
 public:
  static constexpr int32_t kMaxTestsPerType = 5;

  CNetworkProvider(std::shared_ptr<IDiagnosticDelegate> delegate, int32_t provider_type);
  ~CNetworkProvider() override;

  // IDiagnosticProvider
  uint32_t StartDiagnostic(const std::string& js_call_id,
                           const std::shared_ptr<StartTaskHeader>& task) override;
  void PostStartSuccess(const std::string& js_call_id,
                        const std::shared_ptr<StartTaskHeader>& task) override;
  void StopDiagnostic(const WebMsgHeaderPtr& stop_message, const StopTask& stop_entry) override;
  void Reserved5() override {}
  uint32_t OnReceiveDiagnosticCommand(const WebMsgHeaderPtr& command) override;
  // The module is going away: leave the web service's delegate alone from now on.
  void OnBeforeTerm() override { terminating_ = true; }
  // Finds the PT application interface and its domain service; false while either is missing.
  virtual bool EnsureZADivApi();

  // IkWebServiceNetDiagnosticDelegate; any thread. Carries a copy of the result to the main
  // thread.
  uint32_t onResult(const std::string& kind, uint32_t result_type, Json::Value& result) override;

  // CheckSubRunner: the check's own tasks, answered to the check instead of the page.
  uint32_t StartSubTask(const std::shared_ptr<StartTaskHeader>& task) override;
  void StopSubTask(uint64_t task_id) override;

  // For TestInfo and NetworkTaskInfo.
  std::shared_ptr<NetworkTaskInfo> FindTask(uint64_t task_id) const;
  void RemoveTask(uint64_t task_id);
  // Forgets the test of (type, url); it ends once no caller holds it any more.
  void OnTestOutdated(int32_t task_type, const std::string& url);
  void NotifyPage(const std::string& js_call_id, Json::Value& message);
  void StopWebServiceTest(const std::string& test_id);

  // Main-thread halves of the two callbacks.
  void OnSnifferResult(int32_t task_type, const std::string& kind, const std::string& url,
                       const PacketSniffResult* record, const ProbeParams& probe = ProbeParams());
  void OnWebServiceResult(const std::string& kind, uint32_t result_type, Json::Value& result);

 private:
  // A normalised target and the name its test runs under; an empty kind means the task joined
  // a running test.
  struct TestTarget {
    std::string url;   // the test's key: the normalised target, and how it is probed
    std::string host;  // the normalised target
    std::string kind;
    ProbeParams probe;
  };
  using TestMap = std::unordered_multimap<std::string, std::shared_ptr<TestInfo>, Fnv1aHash>;

  // Starts a leaf task; `limited`: at most kMaxTestsPerType tests of its type run at once.
  uint32_t StartTask(const std::string& js_call_id, const std::shared_ptr<StartTaskHeader>& task,
                     bool limited);
  uint32_t PrehandleTask(const std::string& js_call_id, const StartTaskHeader& task,
                         TestTarget* target);
  bool GetUrlFromTaskInfo(const StartTaskHeader& task, TestTarget* target);
  std::string ResolveUrlPlaceholder(const std::string& url) const;
  // Joins `task` to the running `test`.
  bool CacheTask(const std::string& js_call_id, const StartTaskHeader& task,
                 const std::shared_ptr<TestInfo>& test);
  // Records `task` as the first task of a new test whose run was started.
  bool CacheTask(const std::string& js_call_id, const StartTaskHeader& task,
                 const TestTarget& target, const std::string& test_id, INetSniffer* sniffer);
  std::shared_ptr<NetworkTaskInfo> NewTaskInfo(const std::string& js_call_id,
                                               const StartTaskHeader& task) const;
  uint32_t GetNetworkInfo(const StartTaskHeader& task);
  void ReportNetworkInfo(const std::string& js_call_id, const StartTaskHeader& task);
  uint32_t HandleNetworkSnifferRequest(const std::string& js_call_id, const StartTaskHeader& task,
                                       const TestTarget& target);
  uint32_t GetHttpVisitInfo(const std::string& js_call_id, const StartTaskHeader& task,
                            const TestTarget& target);
  bool InitWebSvrNetDiag();
  SnifferCallback MakeSnifferCallback(const TestTarget& target, int32_t task_type);
  // Fills `message` from a result record; leaves it null for a type without an update format.
  void OnSnifferUpdateResult(int32_t task_type, const PacketSniffResult& record,
                             const ProbeParams& probe, Json::Value& message) const;
  TestMap::iterator FindTestEntry(const std::string& url, int32_t task_type);
  std::shared_ptr<TestInfo> FindTest(const std::string& url, int32_t task_type);
  int32_t RunningTestCount(int32_t task_type) const;

  pt::IWebService* domainService_ = nullptr;  // owned by the PT application
  TestMap testsByUrl_;
  std::unordered_map<uint64_t, std::shared_ptr<NetworkTaskInfo>, Fnv1aHash> tasksById_;
  std::map<int32_t, int32_t> runningTests_;            // running tests per task type
  pt::ITLPTAppAPI* ptAppApi_ = nullptr;                // owned by the PT application
  ITLWebServiceDiagnosticDAPI* webService_ = nullptr;  // owned by the web-service module
  bool terminating_ = false;
  NetworkInfoResult networkInfo_;       // adapters of the last networkInfo task
  std::shared_ptr<MediaTasks> media_;   // the "media" tasks
  std::shared_ptr<CheckTasks> checks_;  // the "check" tasks; they run tasks of this provider
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_NETWORK_PROVIDER_H_
