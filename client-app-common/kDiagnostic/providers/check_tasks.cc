/*
 * Runs a whole connection check as one task by starting diagnostic sub-runs and judging their ends
 * with the pure rules. Start validates the params and builds the plan of steps, and Run posts that
 * plan and starts the steps that need nothing first. Name lookups come back through OnNames on the
 * main thread and then start their host's http, cert, route and ping steps. Sub-run messages reach
 * TakeSubMessage, which records each run's end. Advance judges whatever can be judged, posts each
 * finished step and calls Finish for the report. checks_ (by task id), checkOfSub_ (sub-run id to
 * check id) and each check's `starting` counter tie these calls together.
 */
#include "providers/check_tasks.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "korvotask/korvo_task.h"
#include "logined_urls.h"
#include "netdiag/net_diagnostic.h"
#include "providers/media_server_list.h"

namespace diagnostic {
namespace {

// Inclusive bounds for the "rounds" param, which reaches only the mtr runs as "consist_time".
constexpr int kMinRounds = 1;
constexpr int kMaxRounds = 60;

// These strings are what Resolved and the rules compare against; kNoAnswer, and any value outside
// the enumerators, falls through to "no_answer".
const char* OutcomeName(NameServerOutcome outcome) {
  switch (outcome) {
    case NameServerOutcome::kAnswered:
      return "answered";
    case NameServerOutcome::kNotFound:
      return "not_found";
    case NameServerOutcome::kRefused:
      return "refused";
    case NameServerOutcome::kNoAnswer:
      break;
  }
  return "no_answer";
}

// Builds the names JSON that JudgeNames reads, plus a "hosts_file" list that Resolved does not
// consult.
Json::Value LookupJson(const NameLookupRecord& record) {
  Json::Value json(Json::objectValue);
  json["host"] = record.host;
  json["literal"] = record.literal;
  Json::Value& hosts_file = json["hosts_file"] = Json::Value(Json::arrayValue);
  for (const std::string& address : record.hosts_file) hosts_file.append(address);
  Json::Value& servers = json["servers"] = Json::Value(Json::arrayValue);
  for (const NameServerAnswer& answer : record.servers) {
    Json::Value server(Json::objectValue);
    server["server"] = answer.server;
    server["outcome"] = OutcomeName(answer.outcome);
    server["answer"] = answer.answer;
    server["ms"] = answer.ms;
    Json::Value& addresses = server["addresses"] = Json::Value(Json::arrayValue);
    for (const std::string& address : answer.addresses) addresses.append(address);
    servers.append(std::move(server));
  }
  return json;
}

// A host counts as resolved when it is a literal address or at least one server answered; a host
// with only hosts-file entries and no answering server is unresolved.
bool Resolved(const Json::Value& lookup) {
  if (lookup["literal"].asBool()) return true;
  for (const Json::Value& server : lookup["servers"]) {
    if (server["outcome"].asString() == "answered") return true;
  }
  return false;
}

bool IsHttpUrl(const std::string& url) { return PortOfUrl(url) != 0 && !HostOfUrl(url).empty(); }

// The URLs to check: the "urls" param, or the account's service addresses; false when the
// param is malformed or leaves none.
bool UrlsOf(const Json::Value& params, pt::ITLPTAppAPI* app, pt::IWebService* web,
            std::vector<std::string>* urls) {
  // Without the param, the account's addresses are read and cut to kMaxUrls; if app or web is null
  // nothing is read and the call fails on the empty list.
  if (!params.isMember("urls")) {
    if (app != nullptr && web != nullptr) *urls = WebAddressesOf(ReadLoginedUrls(*app, *web));
    if (urls->size() > static_cast<size_t>(CheckTasks::kMaxUrls))
      urls->resize(CheckTasks::kMaxUrls);
    return !urls->empty();
  }
  const Json::Value& given = params["urls"];
  if (!given.isArray() || given.size() > static_cast<Json::ArrayIndex>(CheckTasks::kMaxUrls)) {
    return false;
  }
  for (const Json::Value& url : given) {
    if (!url.isString()) return false;
    if (IsHttpUrl(url.asString())) urls->push_back(url.asString());
  }
  return !urls->empty();
}

// "host:port" of each distinct media endpoint, comma-separated.
std::string MediaTarget(const std::vector<pt::MediaServer>& servers) {
  // Keeps first-seen order with a linear search; an IPv6 host is bracketed, so host "::1" with
  // port 5000 becomes "[::1]:5000".
  std::vector<std::string> seen;
  for (const MediaEndpoint& endpoint : MediaEndpointsOf(servers)) {
    const bool v6 = endpoint.host.find(':') != std::string::npos;
    const std::string text =
        (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
    if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(text);
  }
  std::string out;
  // Joins with ", ", for example "a:1, b:2"; with no endpoints the target is "".
  for (const std::string& text : seen) out += (out.empty() ? "" : ", ") + text;
  return out;
}

// Shared by the per-step "step" updates and the steps list of the final report, so both describe a
// step the same way.
Json::Value StepJson(size_t index, const CheckStepKind kind, const std::string& target,
                     const CheckFinding& finding) {
  Json::Value json(Json::objectValue);
  json["index"] = static_cast<Json::UInt>(index);
  json["step"] = StepKindName(kind);
  json["target"] = target;
  json["verdict"] = std::string(VerdictName(finding.verdict()));
  json["reason"] = finding.code();
  json["figures"] = finding.figures;
  return json;
}

// The latest payload of each hop, in hop order.
Json::Value LatestHops(const std::vector<Json::Value>& hops) {
  // Keyed by hop index, so a later payload for the same hop replaces the earlier one, and std::map
  // iteration gives ascending hop order.
  std::map<int64_t, Json::Value> by_index;
  for (const Json::Value& hop : hops) by_index[hop["index"].asInt64()] = hop;
  Json::Value out(Json::arrayValue);
  for (auto& [index, hop] : by_index) out.append(std::move(hop));
  return out;
}

}  // namespace

// Releases any pending lookups and stops the sub-runs of checks that never finished.
CheckTasks::~CheckTasks() {
  for (auto& [task_id, check] : checks_) StopRuns(check);
}

// Only validates and plans; nothing is started until Run. Returns 0, or
// RESULT_DIAGNOSTIC_INVALID_PARAM for a duplicate task id, bad rounds, no usable URL or malformed
// media servers.
uint32_t CheckTasks::Start(const std::string& js_call_id, const StartTaskHeader& task,
                           pt::ITLPTAppAPI* app, pt::IWebService* web) {
  const Json::Value& params = task.lastJson;
  if (checks_.count(task.taskId) != 0) {
    DIAG_LOG(kLogError) << " check: task id already running";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  Check check;
  // Without "rounds" the Check keeps its default.
  if (params.isMember("rounds")) {
    const Json::Value& rounds = params["rounds"];
    if (!rounds.isInt() || rounds.asInt() < kMinRounds || rounds.asInt() > kMaxRounds) {
      DIAG_LOG(kLogError) << " check: rounds out of range";
      return RESULT_DIAGNOSTIC_INVALID_PARAM;
    }
    check.rounds = rounds.asInt();
  }
  std::vector<std::string> urls;
  if (!UrlsOf(params, app, web, &urls)) {
    DIAG_LOG(kLogError) << " check: no usable url";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  std::vector<pt::MediaServer> servers;
  // Given media servers must parse, and the raw param is kept so StartMedia can forward it;
  // otherwise the app's servers are used, and with a null app the list stays empty.
  if (params.isMember("media")) {
    std::optional<std::vector<pt::MediaServer>> named = MediaServersFromParams(params["media"]);
    if (!named) {
      DIAG_LOG(kLogError) << " check: malformed media servers";
      return RESULT_DIAGNOSTIC_INVALID_PARAM;
    }
    servers = std::move(*named);
    check.media = params["media"];
  } else if (app != nullptr) {
    app->GetMediaServers(&servers);
  }
  check.js_call_id = js_call_id;
  check.header["taskId"] = Json::UInt64(task.taskId);
  check.header["context"] = task.context;
  check.header["taskType"] = task.taskType;

  const auto add = [&check](CheckStepKind kind, std::string target, std::string host,
                            std::string url, int port) {
    Step step;
    step.kind = kind;
    step.target = std::move(target);
    step.host = std::move(host);
    step.url = std::move(url);
    step.port = port;
    check.steps.push_back(std::move(step));
  };
  // Plan order is what the plan update lists and what JudgeOverall uses within a kind.
  add(CheckStepKind::kAdapters, "", "", "", 0);
  std::vector<std::string> hosts;
  for (const std::string& url : urls) {
    const std::string host = HostOfUrl(url);
    // One names step per distinct host, so two URLs on the same host share one lookup.
    if (std::find(hosts.begin(), hosts.end(), host) != hosts.end()) continue;
    hosts.push_back(host);
    add(CheckStepKind::kNames, host, host, "", 0);
  }
  std::set<std::pair<std::string, int>> probed;
  for (const std::string& url : urls) {
    const std::string host = HostOfUrl(url);
    const int port = PortOfUrl(url);
    add(CheckStepKind::kHttp, url, host, url, port);
    add(CheckStepKind::kCert, url, host, url, port);
    if (!probed.insert({host, port}).second) continue;
    add(CheckStepKind::kRoute, host, host, url, port);
    add(CheckStepKind::kPing, host, host, url, port);
  }
  add(CheckStepKind::kMedia, MediaTarget(servers), "", "", 0);
  // Deciding here leaves the media step with no runs; Run skips it and Judge accepts it as it is.
  if (MediaEndpointsOf(servers).empty()) {
    CheckFinding none;
    none.reason = CheckReason::kMediaNoServers;
    Decide(check.steps.back(), std::move(none));
  }
  checks_[task.taskId] = std::move(check);
  return 0;
}

void CheckTasks::Run(uint64_t task_id) {
  auto it = checks_.find(task_id);
  if (it == checks_.end()) return;
  // The start point of the report's elapsed_ms.
  it->second.started = std::chrono::steady_clock::now();
  Json::Value plan(Json::objectValue);
  plan["phase"] = "plan";
  Json::Value& steps = plan["steps"] = Json::Value(Json::arrayValue);
  for (const Step& step : it->second.steps) {
    Json::Value item(Json::objectValue);
    item["step"] = StepKindName(step.kind);
    item["target"] = step.target;
    steps.append(std::move(item));
  }
  Send(it->second, std::move(plan), "update");
  // Every step without a dependency starts now. The checks_ entry stays put while they start:
  // a check ends only from Advance, and Advance runs once they have all started.
  Check& check = it->second;
  // While starting is above zero Advance returns at once, so no step is judged and the check
  // cannot be finished and erased from checks_ before this start loop is over.
  ++check.starting;
  for (size_t i = 0; i < check.steps.size(); ++i) {
    Step& step = check.steps[i];
    // Only the media step can already be decided here, when it has no endpoints.
    if (step.decided) continue;
    if (step.kind == CheckStepKind::kAdapters) StartAdapters(check, i);
    if (step.kind == CheckStepKind::kNames) StartNames(task_id, check, i);
    if (step.kind == CheckStepKind::kMedia) StartMedia(check, i);
  }
  // A names entry already present means StartNames gave up and marked the host literal, so that
  // host's steps start now instead of waiting for OnNames.
  for (Step& step : check.steps) {
    if (step.kind == CheckStepKind::kNames && check.names.count(step.host) != 0) {
      StartHostSteps(task_id, step.host);
    }
  }
  --check.starting;
  Advance(task_id);
}

void CheckTasks::StartAdapters(Check& check, size_t index) {
  StartSub(check, check.steps[index], "networkInfo", Role::kMain, Json::Value(Json::objectValue));
}

// The callback may run on any thread; it copies the record and posts delivery to the main thread.
// The weak pointer drops the result if this object is gone, and OnNames drops it if the check has
// ended.
void CheckTasks::StartNames(uint64_t task_id, Check& check, size_t index) {
  Step& step = check.steps[index];
  step.started = true;
  INameLookup* lookup = nullptr;
  const uint32_t error = NetDiagGetNameLookup(&lookup);
  if (error != kNetDiagOk || lookup == nullptr) {
    DIAG_LOG(kLogError) << " check: no name lookup, error " << error;
    // The host's steps still run: the system resolves for them.
    Decide(step, StepFailed(RESULT_DIAGNOSTIC_INTERNAL_ERROR));
    // operator[] creates the names entry that Run's second loop looks for.
    check.names[step.host]["literal"] = true;
    return;
  }
  auto callback = [weak = weak_from_this(), task_id](const NameLookupRecord& record) {
    // The shared copy keeps the record alive for the posted task after the callback returns.
    auto copy = std::make_shared<const NameLookupRecord>(record);
    auto deliver = [weak, task_id, copy] {
      if (std::shared_ptr<CheckTasks> tasks = weak.lock()) tasks->OnNames(task_id, *copy);
    };
    PostTaskToMainThread(
        CreateKorvoTask(korvotask::TaskAttr("CheckNameLookup", {korvotask::kDiagnosticKey}, 0, 0, 0,
                                            KORVO_TASK_HERE),
                        std::move(deliver)));
  };
  // A lookup that did not start is released here because it is never stored in lookups.
  if (!lookup->Start(step.host, std::move(callback))) {
    lookup->Release();
    Decide(step, StepFailed(RESULT_DIAGNOSTIC_INTERNAL_ERROR));
    check.names[step.host]["literal"] = true;
    return;
  }
  // Held until OnNames or StopRuns releases it; keyed by host, since each host has one names step.
  check.lookups[step.host] = lookup;
}

void CheckTasks::StartMedia(Check& check, size_t index) {
  Json::Value params(Json::objectValue);
  // Forwarded only when the "media" param was given.
  if (!check.media.isNull()) params["servers"] = check.media;
  StartSub(check, check.steps[index], "media", Role::kMain, std::move(params));
}

// A record whose host is no longer in lookups (already delivered, or cleared by StopRuns) is
// ignored, so each lookup is released exactly once.
void CheckTasks::OnNames(uint64_t task_id, const NameLookupRecord& record) {
  const auto it = checks_.find(task_id);
  if (it == checks_.end()) return;
  Check& check = it->second;
  const auto lookup = check.lookups.find(record.host);
  if (lookup == check.lookups.end()) return;
  lookup->second->Release();
  check.lookups.erase(lookup);
  check.names[record.host] = LookupJson(record);
  ++check.starting;
  StartHostSteps(task_id, record.host);
  --check.starting;
  Advance(task_id);
}

// Expects the check to exist (at() throws otherwise). Steps already started or decided are
// skipped, so a second call for the same host changes nothing.
void CheckTasks::StartHostSteps(uint64_t task_id, const std::string& host) {
  Check& check = checks_.at(task_id);
  const bool resolved = Resolved(check.names[host]);
  // Reads the proxy only from an adapters run that has already reported; before that the host is
  // treated as direct.
  const bool proxied = !ConfiguredProxy(check).empty();
  for (Step& step : check.steps) {
    if (step.host != host || step.started || step.decided || step.kind == CheckStepKind::kNames) {
      continue;
    }
    step.started = true;
    const bool web = step.kind == CheckStepKind::kHttp || step.kind == CheckStepKind::kCert;
    // Through a proxy the proxy resolves the name; the direct probes cannot.
    if (!resolved && !(web && proxied)) {
      Decide(step, NeedsName(host));
      continue;
    }
    Json::Value params(Json::objectValue);
    switch (step.kind) {
      case CheckStepKind::kHttp:
        params["url"] = step.url;
        StartSub(check, step, "webservice", Role::kMain, params);
        break;
      case CheckStepKind::kCert:
        // A plain http URL gets no cert run; its cert step is judged at once from an empty end.
        if (step.url.rfind("http://", 0) == 0) {
          Decide(step, JudgeCert(SubRunEnd(), step.url, std::chrono::system_clock::now()));
          break;
        }
        params["url"] = step.url;
        StartSub(check, step, "cert", Role::kMain, params);
        break;
      case CheckStepKind::kRoute:
      case CheckStepKind::kPing: {
        const char* type = step.kind == CheckStepKind::kRoute ? "mtr" : "multiPing";
        params["url"] = host;
        // Only mtr takes the rounds; multiPing gets the same params without them.
        if (step.kind == CheckStepKind::kRoute) params["consist_time"] = check.rounds;
        StartSub(check, step, type, Role::kIcmp, params);
        // The TCP run reuses the ICMP params with protocol and port added; the roles let Judge
        // tell the two apart.
        params["protocol"] = "tcp";
        params["port"] = step.port;
        StartSub(check, step, type, Role::kTcp, params);
        break;
      }
      default:
        break;
    }
  }
}

// Each sub-run gets a fresh id and is entered in step.runs and checkOfSub_ before it starts, so
// TakeSubMessage can route its messages to this step.
bool CheckTasks::StartSub(Check& check, Step& step, const char* type, Role role,
                          Json::Value params) {
  step.started = true;
  uint64_t id = nextSubId_++;
  const uint64_t check_id = check.header["taskId"].asUInt64();
  params["taskId"] = Json::UInt64(id);
  params["taskType"] = type;
  params["context"]["check"] = Json::UInt64(check_id);
  auto task = std::make_shared<StartTaskHeader>();
  SubRun& run = step.runs[id];
  run.role = role;
  checkOfSub_[id] = check_id;
  uint32_t code = RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  // Params that fail to deformat or validate leave the code at RESULT_DIAGNOSTIC_INTERNAL_ERROR
  // without calling the runner.
  if (task->DeformatJson(params) && task->ValidateData()) code = runner_->StartSubTask(task);
  if (code == 0) return true;
  DIAG_LOG(kLogWarning) << " check: " << type << " did not start: " << code;
  // The step may have been judged meanwhile only if the run ended, which it did not.
  SubRun& failed = step.runs[id];
  // The run ends unreported with the start code, so Judge gives StepFailed with that code unless
  // another run of the step reported; dropping it from checkOfSub_ ignores any later message for
  // it.
  failed.ended = true;
  failed.end.code = code;
  checkOfSub_.erase(id);
  return false;
}

// Returns false only when the message's taskId is not a registered sub-run; any message of a
// registered run is taken, even when it changes nothing.
bool CheckTasks::TakeSubMessage(const Json::Value& message) {
  if (!message.isObject() || !message["taskId"].isIntegral()) return false;
  const auto owner = checkOfSub_.find(message["taskId"].asUInt64());
  if (owner == checkOfSub_.end()) return false;
  const uint64_t sub_id = owner->first;
  const uint64_t task_id = owner->second;
  const auto check = checks_.find(task_id);
  if (check == checks_.end()) return true;
  SubRun* run = nullptr;
  // Sub-run ids are unique per object, so at most one step holds this id.
  for (Step& step : check->second.steps) {
    const auto found = step.runs.find(sub_id);
    if (found != step.runs.end()) run = &found->second;
  }
  if (run == nullptr || run->ended) return true;
  const std::string type = message["msg_type"].asString();
  const Json::Value& payload = message["payload"];
  // Only "stop" ends a run; its end stays whatever the last counted update or error left there.
  if (type == "stop") {
    run->ended = true;
    checkOfSub_.erase(sub_id);
    Advance(task_id);
    return true;
  }
  if (type != "update" && type != "error") return true;
  // Progress of a media run and the first record of a probe run are not results.
  const std::string phase = payload.isObject() ? payload["phase"].asString() : "";
  if (phase == "attempt" || phase == "progress") return true;
  if (payload.isObject() && payload.isMember("local_info")) return true;
  // Payloads with both "index" and "avg_rtt" are mtr hops and are also kept whole, since the route
  // is judged from every hop and not from the last message.
  if (type == "update" && payload.isObject() && payload.isMember("index") &&
      payload.isMember("avg_rtt")) {
    run->hops.push_back(payload);
  }
  // Each counted update or error overwrites the end, so a run's end is its latest result.
  run->end.reported = true;
  run->end.error = type == "error";
  run->end.code = message["code"].isIntegral() ? message["code"].asUInt() : 0;
  run->end.payload = payload;
  return true;
}

// Returns the first step of that kind for the URL in plan order, or null.
const CheckTasks::Step* CheckTasks::StepOf(const Check& check, CheckStepKind kind,
                                           const std::string& url) {
  for (const Step& step : check.steps) {
    if (step.kind == kind && step.url == url) return &step;
  }
  return nullptr;
}

// A decided step has its final finding; Judge passes it through as done even without runs.
void CheckTasks::Decide(Step& step, CheckFinding finding) {
  step.finding = std::move(finding);
  step.decided = true;
}

std::string CheckTasks::ConfiguredProxy(const Check& check) {
  for (const Step& step : check.steps) {
    if (step.kind != CheckStepKind::kAdapters) continue;
    for (const auto& [id, run] : step.runs) {
      // Empty until the adapters run reports; JudgeHttp-independent callers treat "" as no proxy.
      if (run.end.reported) return ProxyOfSetting(run.end.payload["proxy_setting"]);
    }
  }
  return {};
}

// Returns true once the step's finding is final, after which Advance marks it done and posts it;
// false means wait for more results. A done step is never judged again.
bool CheckTasks::Judge(const Check& check, Step& step) const {
  if (step.done) return false;
  if (step.decided) return true;
  // A names step waits for its lookup; a broken one also waits for the same host's first http
  // visit that has runs, so a visit through the proxy can soften it. If every visit of the host
  // was decided without runs, the broken finding stands.
  if (step.kind == CheckStepKind::kNames) {
    const auto names = check.names.find(step.host);
    if (names == check.names.end()) return false;
    step.result = names->second;
    step.finding = JudgeNames(names->second);
    if (step.finding.verdict() != CheckVerdict::kBroken) return true;
    for (const Step& visit : check.steps) {
      if (visit.kind != CheckStepKind::kHttp || visit.host != step.host || visit.runs.empty()) {
        continue;
      }
      if (!visit.done) return false;
      step.finding = JudgeNamesAfterVisit(step.finding, visit.runs.begin()->second.end);
      break;
    }
    return true;
  }
  // A step with no runs yet, or any run still going, waits.
  if (!step.started || step.runs.empty()) return false;
  for (const auto& [id, run] : step.runs) {
    if (!run.ended) return false;
  }
  const SubRun* main = nullptr;
  const SubRun* icmp = nullptr;
  const SubRun* tcp = nullptr;
  for (const auto& [id, run] : step.runs) {
    (run.role == Role::kMain ? main : run.role == Role::kIcmp ? icmp : tcp) = &run;
  }
  const bool any_reported = std::any_of(step.runs.begin(), step.runs.end(), [](const auto& entry) {
    return entry.second.end.reported;
  });
  if (!any_reported) {
    // With nothing reported, the code is taken from the first run in step.runs, for example a
    // start failure code.
    step.finding = StepFailed(step.runs.begin()->second.end.code);
    return true;
  }
  if (step.kind == CheckStepKind::kRoute || step.kind == CheckStepKind::kPing) {
    // Route and ping wait for the http step of their URL to be done, so the proxy it went through
    // is known. RefineByTcpProbes waits only for the route's TCP run to end, not for the route
    // step, so the two never wait on each other.
    const Step* visit = StepOf(check, CheckStepKind::kHttp, step.url);
    if (visit != nullptr && !visit->done) return false;
    const SubRun* visit_run =
        visit != nullptr && !visit->runs.empty() ? &visit->runs.begin()->second : nullptr;
    const ProxyUse proxy = visit_run != nullptr ? ProxyUseOf(visit_run->end) : ProxyUse();
    // A missing role is judged as an empty, unreported run.
    const SubRun none;
    const SubRun& echo = icmp != nullptr ? *icmp : none;
    const SubRun& syn = tcp != nullptr ? *tcp : none;
    if (step.kind == CheckStepKind::kRoute) {
      step.finding = JudgeRoute(echo.hops, syn.hops, step.port, proxy);
      step.result["icmp"] = LatestHops(echo.hops);
      step.result["tcp"] = LatestHops(syn.hops);
    } else {
      step.finding = JudgePing(echo.end, syn.end, step.port, proxy);
      step.result["icmp"] = echo.end.payload;
      step.result["tcp"] = syn.end.payload;
    }
    return true;
  }
  if (main == nullptr) return false;
  step.result = main->end.payload;
  switch (step.kind) {
    case CheckStepKind::kAdapters:
      step.finding = JudgeAdapters(main->end);
      break;
    case CheckStepKind::kHttp:
      step.finding = JudgeHttp(main->end, step.url);
      // An unreachable visit waits for the TCP probes; a TLS failure then waits for the cert step
      // of the same URL.
      if (!RefineByTcpProbes(check, step)) return false;
      // True when the certificate was not the cause; otherwise AdoptCertFinding decides, and it
      // returns false while the cert step is not done.
      return !RejectedCertificate(check, step) || AdoptCertFinding(check, step);
    case CheckStepKind::kCert:
      step.finding = JudgeCert(main->end, step.url, std::chrono::system_clock::now());
      break;
    default:
      step.finding = JudgeMedia(main->end);
      break;
  }
  return true;
}

// Only kHttpUnreachable is refined. With no route step for the same host and port, or one without
// a TCP run (decided NeedsName), the finding is kept.
bool CheckTasks::RefineByTcpProbes(const Check& check, Step& visit) {
  if (visit.finding.reason != CheckReason::kHttpUnreachable) return true;
  for (const Step& route : check.steps) {
    if (route.kind != CheckStepKind::kRoute || route.host != visit.host ||
        route.port != visit.port) {
      continue;
    }
    for (const auto& [id, run] : route.runs) {
      if (run.role != Role::kTcp) continue;
      if (!run.ended) return false;
      visit.finding = JudgeUnreachableVisit(visit.finding, run.hops);
    }
  }
  return true;
}

// A "tls" phase failure is handed to the cert step only when one exists for the same URL.
bool CheckTasks::RejectedCertificate(const Check& check, const Step& visit) {
  return visit.finding.reason == CheckReason::kHttpFailed &&
         visit.finding.figures["phase"].asString() == "tls" &&
         StepOf(check, CheckStepKind::kCert, visit.url) != nullptr;
}

// The cert step is found by the same lookup that RejectedCertificate just succeeded with.
bool CheckTasks::AdoptCertFinding(const Check& check, Step& visit) {
  const Step& cert = *StepOf(check, CheckStepKind::kCert, visit.url);
  if (!cert.done) return false;
  const CheckReason reason = cert.finding.reason;
  // One cause, named once: by the step that can name it.
  if (reason == CheckReason::kCertUntrusted || reason == CheckReason::kCertExpired ||
      reason == CheckReason::kCertOtherHost) {
    Json::Value figures(Json::objectValue);
    figures["host"] = visit.finding.figures["host"];
    figures["port"] = visit.finding.figures["port"];
    visit.finding = CheckFinding{CheckReason::kStepNeedsCertificate, std::move(figures)};
  }
  return true;
}

void CheckTasks::Advance(uint64_t task_id) {
  auto it = checks_.find(task_id);
  // Returns while a start loop is running; Run and OnNames call again once it ends.
  if (it == checks_.end() || it->second.starting > 0) return;
  Check& check = it->second;
  // A step judged on a later pass may unblock one judged earlier (a failed names step waits
  // for the visit through the proxy).
  for (bool progressed = true; progressed;) {
    progressed = false;
    for (size_t i = 0; i < check.steps.size(); ++i) {
      if (!Judge(check, check.steps[i])) continue;
      check.steps[i].done = true;
      progressed = true;
      PostStep(check, i);
    }
  }
  const bool all_done = std::all_of(check.steps.begin(), check.steps.end(),
                                    [](const Step& step) { return step.done; });
  // Finish erases the check, so `check` must not be touched after it.
  if (all_done) Finish(task_id);
}

// The index is the step's position in the posted plan.
void CheckTasks::PostStep(Check& check, size_t index) {
  const Step& step = check.steps[index];
  Json::Value payload = StepJson(index, step.kind, step.target, step.finding);
  payload["phase"] = "step";
  if (!step.result.isNull()) payload["result"] = step.result;
  Send(check, std::move(payload), "update");
}

void CheckTasks::Finish(uint64_t task_id) {
  auto it = checks_.find(task_id);
  // The check is moved out and erased before its runs stop, so messages and Advance calls that
  // come later find nothing.
  Check check = std::move(it->second);
  checks_.erase(it);
  StopRuns(check);
  std::vector<JudgedStep> judged;
  Json::Value steps(Json::arrayValue);
  for (size_t i = 0; i < check.steps.size(); ++i) {
    const Step& step = check.steps[i];
    judged.push_back({step.kind, step.finding});
    steps.append(StepJson(i, step.kind, step.target, step.finding));
  }
  const CheckOverall overall = JudgeOverall(judged);
  Json::Value report(Json::objectValue);
  report["phase"] = "report";
  report["verdict"] = std::string(VerdictName(overall.finding.verdict()));
  report["reason"] = overall.finding.code();
  report["figures"] = overall.finding.figures;
  report["step"] = overall.deciding_step;
  for (CheckVerdict verdict :
       {CheckVerdict::kFine, CheckVerdict::kLook, CheckVerdict::kBroken, CheckVerdict::kSkipped}) {
    // counts is indexed by the verdict's integer value and reported under the verdict's name.
    report["counts"][std::string(VerdictName(verdict))] = overall.counts[static_cast<int>(verdict)];
  }
  report["steps"] = std::move(steps);
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - check.started;
  // Rounds to 0.1 ms: 1234.567 becomes 12345.67, rounds to 12346, then 1234.6.
  report["elapsed_ms"] = std::round(elapsed.count() * 10) / 10;
  Send(check, std::move(report), "update");
  // The closing "stop" carries the header with stopType "auto" and no payload.
  Json::Value stop = check.header;
  stop["msg_type"] = "stop";
  stop["stopType"] = "auto";
  notify_(check.js_call_id, stop);
}

// An explicit stop posts neither a report nor a stop message.
void CheckTasks::Stop(uint64_t task_id) {
  const auto it = checks_.find(task_id);
  if (it == checks_.end()) return;
  Check check = std::move(it->second);
  checks_.erase(it);
  StopRuns(check);
}

void CheckTasks::StopRuns(Check& check) {
  for (auto& [host, lookup] : check.lookups) lookup->Release();
  check.lookups.clear();
  for (Step& step : check.steps) {
    for (auto& [id, run] : step.runs) {
      // erase returns 0 for runs already ended or never registered, so each live run is stopped
      // once.
      if (checkOfSub_.erase(id) != 0 && !run.ended) runner_->StopSubTask(id);
    }
  }
}

// Every message carries the check's header, so its taskId, context and taskType match the caller's
// task.
void CheckTasks::Send(const Check& check, Json::Value payload, const char* msg_type) {
  Json::Value message = check.header;
  message["msg_type"] = msg_type;
  message["payload"] = std::move(payload);
  notify_(check.js_call_id, message);
}

}  // namespace diagnostic
