#include "providers/media_tasks.h"

#include <cmath>
#include <utility>
#include <vector>

#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "korvotask/korvo_task.h"
#include "netdiag/net_diagnostic.h"
#include "providers/media_quality.h"
#include "providers/media_server_list.h"

namespace diagnostic {
namespace {

struct IntParam {
  const char* key;
  int32_t MediaProbeSettings::*member;
  int32_t low;
  int32_t high;
};
constexpr IntParam kIntParams[] = {
    {"rate", &MediaProbeSettings::rate, 1, 100},
    {"duration", &MediaProbeSettings::duration, 1, 60},
    {"size", &MediaProbeSettings::size, 20, 1200},
};

const char* OutcomeName(MediaOutcome outcome) {
  switch (outcome) {
    case MediaOutcome::kAnswered:
      return "answered";
    case MediaOutcome::kRefused:
      return "refused";
    case MediaOutcome::kNoAnswer:
      return "no_answer";
    case MediaOutcome::kTlsFailure:
      return "tls_failure";
    default:
      return "unreachable";
  }
}

const char* FailureName(MediaFailure reason) {
  switch (reason) {
    case MediaFailure::kWrongCredentials:
      return "wrong_credentials";
    case MediaFailure::kServerSilent:
      return "server_silent";
    case MediaFailure::kPortBlocked:
      return "port_blocked";
    case MediaFailure::kCertificateUntrusted:
      return "certificate_untrusted";
    case MediaFailure::kServerRefused:
      return "server_refused";
    case MediaFailure::kTlsFailed:
      return "tls_failed";
    default:
      return "";
  }
}

double TwoDecimals(double value) { return std::round(value * 100) / 100; }

Json::Value AttemptJson(const MediaAttempt& attempt) {
  Json::Value json(Json::objectValue);
  json["transport"] = MediaTransportName(attempt.transport);
  json["server"] = attempt.server;
  json["outcome"] = OutcomeName(attempt.outcome);
  if (attempt.outcome == MediaOutcome::kRefused) {
    json["error_code"] = attempt.error_code;
    json["error_reason"] = attempt.error_reason;
  }
  json["reason"] = FailureName(attempt.reason);
  json["detail"] = attempt.detail;
  return json;
}

Json::Value StatsJson(const MediaStatistics& stats) {
  Json::Value json(Json::objectValue);
  json["sent"] = stats.sent;
  json["received"] = stats.received;
  json["lost"] = stats.lost;
  json["loss"] = TwoDecimals(stats.loss);
  json["reordered"] = stats.reordered;
  json["duplicated"] = stats.duplicated;
  json["late"] = stats.late;
  json["rtt_min"] = TwoDecimals(stats.rtt_min);
  json["rtt_avg"] = TwoDecimals(stats.rtt_avg);
  json["rtt_max"] = TwoDecimals(stats.rtt_max);
  json["jitter"] = TwoDecimals(stats.jitter);
  return json;
}

Json::Value FiguresJson(const char* phase, const MediaProbeRecord& record) {
  Json::Value json(Json::objectValue);
  json["phase"] = phase;
  json["transport"] = record.transport ? MediaTransportName(*record.transport) : "";
  json["server"] = record.server;
  json["mapped_address"] = record.mapped_address;
  json["mapped_port"] = record.mapped_port;
  json["relayed_address"] = record.relayed_address;
  json["relayed_port"] = record.relayed_port;
  json["stats"] = StatsJson(record.stats);
  return json;
}

}  // namespace

MediaTasks::~MediaTasks() {
  for (auto& [task_id, run] : runs_) run.probe->Release();
}

uint32_t MediaTasks::Start(const std::string& js_call_id, const StartTaskHeader& task,
                           pt::ITLPTAppAPI* app) {
  const Json::Value& params = task.lastJson;
  MediaProbeSettings settings;
  for (const IntParam& param : kIntParams) {
    if (!params.isMember(param.key)) continue;
    const Json::Value& value = params[param.key];
    if (!value.isInt() || value.asInt() < param.low || value.asInt() > param.high) {
      DIAG_LOG(kLogError) << " media: " << param.key << " out of range";
      return RESULT_DIAGNOSTIC_INVALID_PARAM;
    }
    settings.*param.member = value.asInt();
  }
  std::vector<pt::MediaServer> account;
  if (app != nullptr) app->GetMediaServers(&account);
  settings.endpoints = MediaEndpointsOf(account);
  if (params.isMember("servers")) {
    std::optional<std::vector<pt::MediaServer>> named = MediaServersFromParams(params["servers"]);
    if (!named) {
      DIAG_LOG(kLogError) << " media: malformed servers";
      return RESULT_DIAGNOSTIC_INVALID_PARAM;
    }
    std::vector<MediaEndpoint> endpoints = MediaEndpointsOf(*named);
    LendAccountCredentials(settings.endpoints, &endpoints);
    settings.endpoints = std::move(endpoints);
  }
  if (settings.endpoints.empty()) {
    DIAG_LOG(kLogWarning) << " media: no media server known";
    return RESULT_DIAGNOSTIC_NO_MEDIA_SERVER;
  }
  IMediaProbe* probe = nullptr;
  if (NetDiagGetMediaProbe(&probe) != kNetDiagOk || probe == nullptr) {
    DIAG_LOG(kLogError) << " media: the network library has no media probe";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  const uint64_t task_id = task.taskId;
  auto callback = [weak = weak_from_this(), task_id](const MediaProbeRecord& record) {
    auto copy = std::make_shared<const MediaProbeRecord>(record);
    auto deliver = [weak, task_id, copy] {
      if (std::shared_ptr<MediaTasks> tasks = weak.lock()) tasks->OnRecord(task_id, *copy);
    };
    PostTaskToMainThread(
        CreateKorvoTask(korvotask::TaskAttr("MediaProbeRecord", {korvotask::kDiagnosticKey}, 0, 0,
                                            0, KORVO_TASK_HERE),
                        std::move(deliver)));
  };
  if (!probe->Start(settings, std::move(callback))) {
    probe->Release();
    DIAG_LOG(kLogError) << " media: the probe refused its settings";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  Run run;
  run.js_call_id = js_call_id;
  run.header["taskId"] = Json::UInt64(task.taskId);
  run.header["context"] = task.context;
  run.header["taskType"] = task.taskType;
  run.probe = probe;
  run.settings = std::move(settings);
  DIAG_LOG(kLogInfo) << " media: task " << task_id << " tries " << run.settings.endpoints.size()
                     << " endpoints";
  runs_[task_id] = std::move(run);
  return 0;
}

void MediaTasks::Stop(uint64_t task_id) {
  const auto it = runs_.find(task_id);
  if (it == runs_.end()) return;
  it->second.probe->Release();
  runs_.erase(it);
}

void MediaTasks::OnRecord(uint64_t task_id, const MediaProbeRecord& record) {
  const auto it = runs_.find(task_id);
  if (it == runs_.end()) return;
  const Run& run = it->second;
  if (record.kind == MediaProbeRecord::kAttempt) {
    Json::Value payload = AttemptJson(record.attempt);
    payload["phase"] = "attempt";
    Send(run, std::move(payload), "update", 0);
    return;
  }
  if (record.kind == MediaProbeRecord::kProgress) {
    Json::Value payload = FiguresJson("progress", record);
    Json::Value& samples = payload["samples"] = Json::Value(Json::arrayValue);
    for (const MediaSample& sample : record.samples) {
      Json::Value item(Json::objectValue);
      item["seq"] = sample.seq;
      item["rtt"] = sample.rtt ? Json::Value(TwoDecimals(*sample.rtt)) : Json::Value();
      samples.append(std::move(item));
    }
    Send(run, std::move(payload), "update", 0);
    return;
  }
  Json::Value payload = FiguresJson("report", record);
  Json::Value& attempts = payload["attempts"] = Json::Value(Json::arrayValue);
  for (const MediaAttempt& attempt : record.attempts) attempts.append(AttemptJson(attempt));
  if (record.transport) {
    const CallQuality quality =
        EstimateCallQuality(record.stats.rtt_avg, record.stats.jitter, record.stats.loss);
    payload["quality"]["r"] = quality.r;
    payload["quality"]["mos"] = quality.mos;
    payload["quality"]["band"] = quality.band;
  }
  payload["rate"] = run.settings.rate;
  payload["duration"] = run.settings.duration;
  payload["size"] = run.settings.size;
  const uint32_t code =
      record.transport ? 0u : static_cast<uint32_t>(RESULT_DIAGNOSTIC_MEDIA_NO_PATH);
  Send(run, std::move(payload), "update", code);
  Run ended = std::move(it->second);
  runs_.erase(it);
  ended.probe->Release();
  Json::Value message = ended.header;
  message["msg_type"] = "stop";
  message["stopType"] = "auto";
  notify_(ended.js_call_id, message);
}

void MediaTasks::Send(const Run& run, Json::Value payload, const char* msg_type, uint32_t code) {
  Json::Value message = run.header;
  message["msg_type"] = msg_type;
  message["payload"] = std::move(payload);
  if (code != 0) message["code"] = code;
  notify_(run.js_call_id, message);
}

}  // namespace diagnostic
