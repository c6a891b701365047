/*
 * Turns startNetDiag calls into HttpEngine transfers and their answers into JSON results for the
 * delegate. Each run is kept in runs_ under a generated test id; the engine's callback carries
 * that id back to OnDone, which removes the run, has HttpResult or CertResult fill the result and
 * pick its type, logs failures with credentials masked and calls the delegate. Stopping a run
 * erases it from runs_ and cancels its transfer, so a late callback finds no run and is dropped.
 * The time-out is read from the settings at every start.
 */
#include "http/web_service_diagnostic_module.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "credential_mask.h"
#include "http/proxy_setting.h"
#include "json_text.h"

namespace host::linux_host {
namespace {

// Upper bound for timeoutSeconds; Timeout clamps the setting into 1 s to this.
constexpr std::chrono::seconds kMaxTimeout(600);
constexpr int32_t kLogModule = 2000;  // the host web service's lines in the memory log

// The url a handshake goes to (https on the url's port, 443 by default) and the host asked
// for; an unparsable url is handed on as it is, for libcurl to report.
std::string HandshakeUrl(const std::string& url, std::string* host) {
  // The deleter frees the parsed url on every return path below.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  // On a parse failure the url goes out unchanged and run.host stays as it was, so libcurl reports
  // the bad url itself.
  if (handle == nullptr || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return url;
  }
  char* part = nullptr;
  // Parts from curl_url_get are allocated by libcurl and must be released with curl_free.
  if (curl_url_get(handle.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    *host = part;
    curl_free(part);
  }
  std::string port = "443";
  if (curl_url_get(handle.get(), CURLUPART_PORT, &part, 0) == CURLUE_OK) {
    port = part;
    curl_free(part);
  }
  return "https://" + *host + ":" + port + "/";
}

// Fields common to both kinds of result; the kind-specific ones are added by HttpResult or
// CertResult.
void AddOutcome(const HttpEngine::Response& response, Json::Value* result) {
  Json::Value& out = *result;
  out["curl_err_code"] = response.error;
  out["curl_err_msg"] = response.error_text;
  out["failed_phase"] = response.failed_phase;
  out["tls_version"] = response.tls_version;
  out["tls_cipher"] = response.tls_cipher;
}

// The time-out is tested first, so it decides the type whatever error holds.
uint32_t TypeOf(const HttpEngine::Response& response) {
  if (response.timed_out) return kWebDiagTimeout;
  return response.error == 0 ? kWebDiagResult : kWebDiagError;
}

}  // namespace

// Certificate runs are described against the same CAs the engine verifies with; without an engine,
// against the environment's.
WebServiceDiagnosticModule::WebServiceDiagnosticModule(Options options)
    : options_(std::move(options)),
      inspector_(options_.engine != nullptr ? options_.engine->trust()
                                            : TrustStore::FromEnvironment()) {}

// Cancels every run, so no callback that captured this can reach a destroyed object.
WebServiceDiagnosticModule::~WebServiceDiagnosticModule() { StopAllNetDiag(); }

void* WebServiceDiagnosticModule::QueryInterface(const char* class_id) {
  if (class_id == nullptr || std::strcmp(class_id, kWebServiceDiagnosticClassId) != 0) {
    return nullptr;
  }
  return static_cast<ITLWebServiceDiagnosticDAPI*>(this);
}

// Stopping before clearing the pointer means no result is delivered after the delegate is removed.
void WebServiceDiagnosticModule::SetDiagnosticDelegate(
    IkWebServiceNetDiagnosticDelegate* delegate) {
  // Nobody would hear the results of the runs in progress.
  if (delegate == nullptr) StopAllNetDiag();
  delegate_ = delegate;
}

std::string WebServiceDiagnosticModule::startNetDiag(const std::string& url,
                                                     const std::string& kind,
                                                     const std::string& call_id) {
  // An empty test id tells the caller nothing was started; it also keeps runs_ empty, so the Stop
  // methods never touch a null engine.
  if (options_.engine == nullptr) return {};
  Run run;
  run.kind = kind;
  run.call_id = call_id;
  HttpEngine::Request request;
  if (kind == kWebDiagKindHttp) {
    request.url = url;
  } else if (kind == kWebDiagKindCert) {
    // The host is kept in the run for CertResult, which checks the presented chain against it.
    request.url = HandshakeUrl(url, &run.host);
    request.mode = HttpEngine::Request::Mode::kHandshake;
  } else {
    if (options_.log != nullptr) {
      options_.log->Write(kLogModule, tsl::kMemError, "web service run of unknown kind " + kind);
    }
    return {};
  }
  // Read again at every start, so a changed setting applies to the next run.
  request.total_timeout = Timeout();
  // A diagnosis measures the whole way to the server, name lookup and handshake included.
  request.fresh_connection = true;
  // Ids run "web-1", "web-2", ... and are never reused while this object lives, so a stale
  // callback cannot hit a newer run.
  const std::string test_id = "web-" + std::to_string(next_run_++);
  // The run is entered in runs_ only after Start; this relies on the engine delivering the result
  // later on the main thread, since a callback made inside Start would find no run and be dropped.
  run.transfer = options_.engine->Start(
      std::move(request),
      [this, test_id](const HttpEngine::Response& response) { OnDone(test_id, response); });
  runs_[test_id] = std::move(run);
  return test_id;
}

void WebServiceDiagnosticModule::StopNetDiag(const std::string& test_id) {
  // An unknown id (already finished or stopped) is ignored.
  const auto it = runs_.find(test_id);
  if (it == runs_.end()) return;
  // Cancel and erase together: even a result that is already on its way finds no run in OnDone.
  options_.engine->Cancel(it->second.transfer);
  runs_.erase(it);
}

void WebServiceDiagnosticModule::StopAllNetDiag() {
  for (const auto& [test_id, run] : runs_) options_.engine->Cancel(run.transfer);
  runs_.clear();
}

void WebServiceDiagnosticModule::GetProxySetting(Json::Value* setting) {
  // Read from the settings at each call, so it shows what the engine applies now.
  if (setting != nullptr) *setting = ProxySetting::Read(options_.settings).ToJson();
}

std::chrono::seconds WebServiceDiagnosticModule::Timeout() const {
  // Only 1 to 5 digits count: "30" gives 30 s, "0" is clamped to 1 s, "900" to 600 s; "-5", "1.5",
  // "" or "123456" keep the default 15 s, and the length limit keeps stoll from overflowing.
  std::chrono::seconds timeout = kDefaultTimeout;
  Ruv::CStringW value;
  if (options_.settings != nullptr &&
      options_.settings->GetKeyValue(ruv_str_convert::Utf8ToWide(kTimeoutKey), &value,
                                     ruv_str_convert::Utf8ToWide(kSettingsSection))) {
    const std::string text = ruv_str_convert::WideToUtf8(value);
    if (!text.empty() && text.size() < 6 &&
        text.find_first_not_of("0123456789") == std::string::npos) {
      timeout =
          std::clamp(std::chrono::seconds(std::stoll(text)), std::chrono::seconds(1), kMaxTimeout);
    }
  }
  return timeout;
}

void WebServiceDiagnosticModule::OnDone(const std::string& test_id,
                                        const HttpEngine::Response& response) {
  // No run means it was stopped; its result is dropped.
  const auto it = runs_.find(test_id);
  if (it == runs_.end()) return;
  // The run is moved out and erased before the delegate is called, so the delegate may start or
  // stop runs without invalidating anything here.
  const Run run = std::move(it->second);
  runs_.erase(it);
  Json::Value result(Json::objectValue);
  result["st_js_call_id"] = run.call_id;
  // Any kind other than "http" is a certificate run, as startNetDiag enters no other kind.
  const uint32_t type = run.kind == kWebDiagKindHttp ? HttpResult(response, &result)
                                                     : CertResult(response, run, &result);
  // Only results of another type than kWebDiagResult are logged.
  if (type != kWebDiagResult) LogFailure(test_id, result);
  if (delegate_ != nullptr) delegate_->onResult(run.kind, type, result);
}

uint32_t WebServiceDiagnosticModule::HttpResult(const HttpEngine::Response& response,
                                                Json::Value* result) const {
  AddOutcome(response, result);
  Json::Value& out = *result;
  out["http_code"] = response.http_status;
  // Through a proxy the client neither looks the server up nor connects to it: a zero there
  // would read as an instant lookup, so only the time to the proxy is given.
  if (response.proxy.empty()) {
    out["dns_ms"] = response.timings.dns_ms;
    out["connect_ms"] = response.timings.connect_ms;
  }
  // These are written with or without a proxy; TransferPhases makes them add up to total_ms.
  out["proxy_ms"] = response.timings.proxy_ms;
  out["tls_ms"] = response.timings.tls_ms;
  out["ttfb_ms"] = response.timings.ttfb_ms;
  out["transfer_ms"] = response.timings.transfer_ms;
  out["total_ms"] = response.timings.total_ms;
  out["remote_ip"] = response.remote_ip;
  out["remote_port"] = response.remote_port;
  out["http_version"] = response.http_version;
  out["redirect_count"] = response.redirect_count;
  out["effective_url"] = response.effective_url;
  // Widened explicitly so Json::Value takes the 64-bit constructor.
  out["download_bytes"] = static_cast<Json::UInt64>(response.download_bytes);
  out["proxy"] = response.proxy;
  out["proxy_status"] = response.proxy_status;
  return TypeOf(response);
}

uint32_t WebServiceDiagnosticModule::CertResult(const HttpEngine::Response& response,
                                                const Run& run, Json::Value* result) const {
  AddOutcome(response, result);
  // A failed handshake gets no certificate fields; its type follows the error or time-out.
  if (response.error != 0) return TypeOf(response);
  // The handshake succeeded but Describe could not read a certificate, so the run still counts as
  // an error of the "tls" phase.
  if (!inspector_.Describe(response.peer_chain_pem, run.host, result)) {
    (*result)["curl_err_msg"] = "the server presented no readable certificate";
    (*result)["failed_phase"] = "tls";
    return kWebDiagError;
  }
  return kWebDiagResult;
}

void WebServiceDiagnosticModule::LogFailure(const std::string& test_id,
                                            const Json::Value& result) const {
  if (options_.log == nullptr) return;
  // The whole line is masked, since the result holds urls such as effective_url and error texts
  // that may carry credentials.
  options_.log->Write(
      kLogModule, tsl::kMemError,
      MaskCredentials("web service run " + test_id + " failed: " + WriteCompactJson(result)));
}

}  // namespace host::linux_host
