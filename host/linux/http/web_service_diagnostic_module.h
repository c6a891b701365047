// WebServiceDiagnosticModule: the host web service's diagnostic interface on Linux. It registers
// with the message queue as kWebServiceModuleId and hands out ITLWebServiceDiagnosticDAPI:
//
// - "http" runs GET the url on the HTTP engine and report the status with the phase timings
//   ("dns_ms", "connect_ms", "proxy_ms", "tls_ms", "ttfb_ms", "transfer_ms", "total_ms", see
//   TransferPhases; "dns_ms" and "connect_ms" only without a proxy), "remote_ip",
//   "remote_port", "http_version", "redirect_count", "effective_url", "download_bytes", "proxy"
//   (the proxy really used, or "") and "proxy_status" (the proxy's answer to CONNECT, 403 for a
//   tunnel it refused; 0 without one); the body is counted, never kept.
// - "custom" runs make a TLS handshake with the url's host and report what it presented
//   ("cert_info", "cert_pem", see CertificateInspector), verified or not, against the engine's
//   trust store.
// Every result carries "st_js_call_id", "curl_err_code", "curl_err_msg", "failed_phase" ("" or
// the first phase that did not complete), "tls_version" and "tls_cipher" ("" without a
// handshake) (and "http_code" for "http"); its type is 2 when an answer or a handshake came,
// 3 on a time-out, 1 otherwise. No text of a result or a log line carries credentials.
//
// Settings (host application context): section "webService", key "timeoutSeconds" (whole
// seconds, default 15, 1 to 600); GetProxySetting shows section "proxy" (see ProxySetting),
// which the engine applies to every run.
//
// IMPORTANT: Thread-safety: main thread only; results are delivered on the main thread (the
// engine carries them there), never after SetDiagnosticDelegate(nullptr), StopNetDiag or the
// destructor. The engine, settings and log are not owned and must outlive this object.
#ifndef HOST_LINUX_WEB_SERVICE_DIAGNOSTIC_MODULE_H_
#define HOST_LINUX_WEB_SERVICE_DIAGNOSTIC_MODULE_H_

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "http/certificate_inspector.h"
#include "http/http_engine.h"
#include "ruv/app_context.h"
#include "ruv/message_queue.h"
#include "tsl/memlog.h"
#include "webservice/web_service_diagnostic.h"

namespace host::linux_host {

class WebServiceDiagnosticModule : public Ruv::IRuvMessageQueueClient,
                                   public ITLWebServiceDiagnosticDAPI {
 public:
  static constexpr char kSettingsSection[] = "webService";
  static constexpr char kTimeoutKey[] = "timeoutSeconds";
  static constexpr std::chrono::seconds kDefaultTimeout{15};

  struct Options {
    HttpEngine* engine = nullptr;
    Ruv::ITSLAppContext* settings = nullptr;  // may be null: defaults and the environment
    tsl::IMemoryLog* log = nullptr;           // may be null
  };

  explicit WebServiceDiagnosticModule(Options options);
  ~WebServiceDiagnosticModule() override;
  WebServiceDiagnosticModule(const WebServiceDiagnosticModule&) = delete;
  WebServiceDiagnosticModule& operator=(const WebServiceDiagnosticModule&) = delete;

  // Ruv::IRuvMessageQueueClient
  void OnAttachedToQueue() override {}
  int32_t HandleNotification(const char*) override { return 0; }
  const char* GetModuleName() override { return kWebServiceModuleId; }
  void* GetModuleVersion() override { return nullptr; }
  void* GetModuleOwner() override { return nullptr; }
  void* QueryInterface(const char* class_id) override;
  bool CanUnloadNow() override { return true; }

  // ITLWebServiceDiagnosticDAPI
  void SetDiagnosticDelegate(IkWebServiceNetDiagnosticDelegate* delegate) override;
  std::string startNetDiag(const std::string& url, const std::string& kind,
                           const std::string& call_id) override;
  void StopNetDiag(const std::string& test_id) override;
  void StopAllNetDiag() override;
  void GetProxySetting(Json::Value* setting) override;

 private:
  struct Run {
    uint64_t transfer = 0;  // the engine's id
    std::string kind;
    std::string call_id;
    std::string host;  // the host asked for
  };

  std::chrono::seconds Timeout() const;
  void OnDone(const std::string& test_id, const HttpEngine::Response& response);
  uint32_t HttpResult(const HttpEngine::Response& response, Json::Value* result) const;
  uint32_t CertResult(const HttpEngine::Response& response, const Run& run,
                      Json::Value* result) const;
  void LogFailure(const std::string& test_id, const Json::Value& result) const;

  const Options options_;
  const CertificateInspector inspector_;
  IkWebServiceNetDiagnosticDelegate* delegate_ = nullptr;  // not owned
  std::map<std::string, Run> runs_;                        // by test id
  uint64_t next_run_ = 1;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_WEB_SERVICE_DIAGNOSTIC_MODULE_H_
