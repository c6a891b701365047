// CheckTasks: the network provider's "check" tasks. A check runs the provider's own tests as
// its steps (networkInfo, webservice, cert, mtr and multiPing over ICMP and over TCP, media),
// started as tasks of the provider under ids of its own whose messages come back here instead of
// going to the page, plus one name lookup per host. It posts its plan, one message per step as
// the step's finding is known (see check_rules.h) and a final report, then "stop".
//
// Steps run at the same time: adapters, names and media at once; a host's visit, certificate,
// route and ping as soon as its name resolved (at once for an address; the visit and the
// certificate also through a configured proxy when the name did not resolve here).
//
// The name lookups call back on a thread of the library: the callback only posts a main-thread
// task holding this object weakly and a copy of the record, so a record that outlives the check
// or this object does nothing. Stopping a check, or destroying this object, stops every
// sub-run; nothing is posted for that check afterwards.
//
// Thread-safety: main thread only, apart from that callback.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_CHECK_TASKS_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_CHECK_TASKS_H_

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "messages/diag_msg.h"
#include "netdiag/name_lookup.h"
#include "providers/check_rules.h"
#include "pt/pt_app_api.h"

namespace diagnostic {

// How a check runs the provider's own tasks.
class CheckSubRunner {
 public:
  // Starts `task` as the page would, without the per-type limit (a check's runs are bounded by
  // its own plan); a result code. Its messages reach CheckTasks::TakeSubMessage.
  virtual uint32_t StartSubTask(const std::shared_ptr<StartTaskHeader>& task) = 0;
  // Ends the task's run; no message follows.
  virtual void StopSubTask(uint64_t task_id) = 0;

 protected:
  ~CheckSubRunner() = default;
};

class CheckTasks : public std::enable_shared_from_this<CheckTasks> {
 public:
  using Notify = std::function<void(const std::string& js_call_id, Json::Value& message)>;
  static constexpr int kMaxUrls = 3;
  static constexpr int kDefaultRounds = 10;

  // `runner` outlives this object.
  CheckTasks(Notify notify, CheckSubRunner* runner) : notify_(std::move(notify)), runner_(runner) {}
  ~CheckTasks();
  CheckTasks(const CheckTasks&) = delete;
  CheckTasks& operator=(const CheckTasks&) = delete;

  // Checks the params and posts the plan; 106032 for params of the wrong type or range, or no
  // usable URL. `app` and `web` give the defaults and may be null.
  uint32_t Start(const std::string& js_call_id, const StartTaskHeader& task, pt::ITLPTAppAPI* app,
                 pt::IWebService* web);
  // Starts the steps of a check that Start accepted.
  void Run(uint64_t task_id);
  // Stops the check `task_id` if it is one of ours.
  void Stop(uint64_t task_id);
  // Takes a message of a sub-task; false when `message` belongs to no check.
  bool TakeSubMessage(const Json::Value& message);

 private:
  // What a sub-task stands for within its step.
  enum class Role : uint8_t { kMain, kIcmp, kTcp };
  struct SubRun {
    Role role = Role::kMain;
    bool ended = false;
    SubRunEnd end;
    std::vector<Json::Value> hops;  // mtr: every hop payload, in order
  };
  struct Step {
    CheckStepKind kind = CheckStepKind::kAdapters;
    std::string target;
    std::string host;
    std::string url;  // http, cert, route, ping
    int port = 0;
    std::map<uint64_t, SubRun> runs;  // by sub-task id
    bool started = false;
    bool decided = false;  // the finding was fixed without a run (skipped, no run possible)
    bool done = false;     // judged and posted
    CheckFinding finding;
    Json::Value result;
  };
  struct Check {
    std::string js_call_id;
    Json::Value header;  // taskId, context, taskType
    int rounds = kDefaultRounds;
    Json::Value media;  // the "media" param, or null
    std::vector<Step> steps;
    std::map<std::string, INameLookup*> lookups;  // by host, until each answers
    std::map<std::string, Json::Value> names;     // lookup results by host
    std::chrono::steady_clock::time_point started;
    // Steps being started: messages that arrive meanwhile wait for the starter to advance.
    int starting = 0;
  };

  void StartAdapters(Check& check, size_t index);
  void StartNames(uint64_t task_id, Check& check, size_t index);
  void StartMedia(Check& check, size_t index);
  void OnNames(uint64_t task_id, const NameLookupRecord& record);
  // Starts (or skips) the steps that need `host`'s name, once its names step has an answer.
  void StartHostSteps(uint64_t task_id, const std::string& host);
  bool StartSub(Check& check, Step& step, const char* type, Role role, Json::Value params);
  // Judges whatever can be judged now, posts those steps, and ends the check when all are.
  void Advance(uint64_t task_id);
  bool Judge(const Check& check, Step& step) const;
  static void Decide(Step& step, CheckFinding finding);
  // The proxy the adapters step found configured; "" for none or not yet known.
  static std::string ConfiguredProxy(const Check& check);
  // A visit that could not connect waits for the TCP route probes to its port, which tell a
  // refusal apart; false while they run.
  static bool RefineByTcpProbes(const Check& check, Step& visit);
  static const Step* StepOf(const Check& check, CheckStepKind kind, const std::string& url);
  // A visit that failed in TLS while its certificate is checked too: the certificate step's
  // finding says why, and the visit takes it over once that step is judged.
  static bool RejectedCertificate(const Check& check, const Step& visit);
  // False while the certificate step is not judged yet.
  static bool AdoptCertFinding(const Check& check, Step& visit);
  void PostStep(Check& check, size_t index);
  void Finish(uint64_t task_id);
  void StopRuns(Check& check);
  void Send(const Check& check, Json::Value payload, const char* msg_type);

  const Notify notify_;
  CheckSubRunner* const runner_;
  std::map<uint64_t, Check> checks_;
  std::map<uint64_t, uint64_t> checkOfSub_;  // sub-task id -> check task id
  uint64_t nextSubId_ = uint64_t{1} << 62;   // far from the ids the page picks
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_CHECK_TASKS_H_
