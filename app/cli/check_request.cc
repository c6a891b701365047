/*
 * Builds the two JSON texts the check sends the module, StartDiagnostic and StopDiagnostic, each
 * written compactly and tagged with the fixed task and call ids so the module's answers can be
 * matched to them. The start text's timeout comes from CheckTimeout, so the limit the module is
 * given is the same one the host waits for. The urls, media and rounds fields are added only when
 * the options give them.
 */
#include "cli/check_request.h"

#include <json/json.h>

#include "json_text.h"

namespace korvo_diag {
namespace {

constexpr int kDefaultRounds = 10;
// Beyond the route's rounds: the HTTP visit's and the media probe's own time-outs.
constexpr std::chrono::seconds kCheckSlack(60);

// rfind from position 0 matches only a prefix, so "stun:x" counts as an ICE URL and "xstun:" does
// not.
bool IsIceUrl(const std::string& server) {
  for (const char* scheme : {"stun:", "turn:", "turns:"}) {
    if (server.rfind(scheme, 0) == 0) return true;
  }
  return false;
}

}  // namespace

// Each round counts as one second; rounds of 0 or below fall back to 10. For example, rounds 0
// gives 10 s + 60 s = 70 s, and rounds 5 gives 65 s.
std::chrono::seconds CheckTimeout(const CheckOptions& options) {
  return std::chrono::seconds(options.rounds > 0 ? options.rounds : kDefaultRounds) + kCheckSlack;
}

std::string CheckStartText(const CheckOptions& options) {
  Json::Value params(Json::objectValue);
  params["context"] = Json::objectValue;
  params["taskId"] = Json::UInt64(kCheckTaskId);
  params["taskType"] = "check";
  // The same limit in milliseconds, so 70 s is sent as 70000.
  params["timeout"] = Json::UInt64(
      std::chrono::duration_cast<std::chrono::milliseconds>(CheckTimeout(options)).count());
  if (!options.urls.empty()) {
    Json::Value& urls = params["urls"] = Json::arrayValue;
    for (const std::string& url : options.urls) urls.append(url);
  }
  if (!options.media.empty()) {
    Json::Value& media = params["media"] = Json::arrayValue;
    for (const std::string& server : options.media) {
      // Other servers go in as plain strings, while ICE URLs are wrapped as an object
      // {"urls":[server]}.
      if (!IsIceUrl(server)) {
        media.append(server);
        continue;
      }
      Json::Value entry(Json::objectValue);
      entry["urls"].append(server);
      media.append(entry);
    }
  }
  if (options.rounds > 0) params["rounds"] = options.rounds;
  Json::Value text(Json::objectValue);
  text["functionName"] = "StartDiagnostic";
  text["jsCallId"] = kCheckCallId;
  text["params"] = std::move(params);
  return host::WriteCompactJson(text);
}

std::string CheckStopText() {
  Json::Value task(Json::objectValue);
  task["taskId"] = Json::UInt64(kCheckTaskId);
  task["context"] = Json::objectValue;
  Json::Value text(Json::objectValue);
  text["functionName"] = "StopDiagnostic";
  text["jsCallId"] = kCheckStopCallId;
  text["params"]["context"] = Json::objectValue;
  text["params"]["tasks"].append(task);
  text["params"]["report"] = true;
  return host::WriteCompactJson(text);
}

}  // namespace korvo_diag
