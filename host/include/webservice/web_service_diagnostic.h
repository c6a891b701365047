// The host web service's diagnostic interface: HTTP visits and certificate checks run by the
// web service on behalf of the diagnostics module, with their results delivered to one
// delegate.
//
// Found through the message-queue service: the module kWebServiceModuleId hands the interface
// out for kWebServiceDiagnosticClassId (QueryInterface returns an
// ITLWebServiceDiagnosticDAPI*). The interface is owned by the web-service module.
//
//   dapi->SetDiagnosticDelegate(&delegate);
//   std::string test_id = dapi->startNetDiag("https://example.test", "http", call_id);
//   ... later: delegate.onResult("http", kWebDiagResult, result) with
//       result["st_js_call_id"] == call_id ...
//   dapi->StopNetDiag(test_id);
//
// IMPORTANT: Thread-safety: the interface is called on the main thread; onResult may arrive on
// any thread. After SetDiagnosticDelegate(nullptr) returns, the old delegate is not called.
#ifndef HOST_INCLUDE_WEBSERVICE_WEB_SERVICE_DIAGNOSTIC_H_
#define HOST_INCLUDE_WEBSERVICE_WEB_SERVICE_DIAGNOSTIC_H_

#include <json/json.h>

#include <cstdint>
#include <string>

inline constexpr char kWebServiceModuleId[] = "com.Tessel.module.WebService";
inline constexpr char kWebServiceDiagnosticClassId[] = "korvous.class.ITLWebServiceDiagnosticDAPI";

// Kinds of run the web service knows.
inline constexpr char kWebDiagKindHttp[] = "http";    // an HTTP visit
inline constexpr char kWebDiagKindCert[] = "custom";  // a server-certificate check

// Result types of onResult.
enum WebDiagResultType : uint32_t {
  kWebDiagError = 1,
  kWebDiagResult = 2,
  kWebDiagTimeout = 3,
};

class IkWebServiceNetDiagnosticDelegate {
 public:
  virtual ~IkWebServiceNetDiagnosticDelegate() = default;  // slot 0
  // One run's result. `result` is a JSON object whose "st_js_call_id" holds the call id given to
  // startNetDiag; the delegate may change it. Returns 0.
  virtual uint32_t onResult(const std::string& kind, uint32_t result_type,
                            Json::Value& result) = 0;  // slot 1
};

class ITLWebServiceDiagnosticDAPI {
 public:
  // Not owned; null removes the delegate.
  virtual void SetDiagnosticDelegate(IkWebServiceNetDiagnosticDelegate* delegate) = 0;  // 0
  // Starts a run of `kind` against `url`; the id of the run, empty on failure. Exactly one
  // onResult follows a successful start unless the run is stopped first.
  virtual std::string startNetDiag(const std::string& url, const std::string& kind,
                                   const std::string& call_id) = 0;  // 1
  // Ends a run; safe after its result came and for unknown ids.
  virtual void StopNetDiag(const std::string& test_id) = 0;  // 2
  // Ends every run.
  virtual void StopAllNetDiag() = 0;  // 3
  // The proxy configuration in use, as any JSON value.
  virtual void GetProxySetting(Json::Value* setting) = 0;  // 4

 protected:
  ~ITLWebServiceDiagnosticDAPI() = default;
};

#endif  // HOST_INCLUDE_WEBSERVICE_WEB_SERVICE_DIAGNOSTIC_H_
