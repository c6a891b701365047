// kDiagnosticRequestHandler: one phone-test request of the page, from sending to its answer.
// It keeps what the answer needs (the page's call id and the request type) and receives the
// HTTP status and body; when the host reports the request finished, it runs its completion.
//
// Ownership: shared; after a successful send the host's request entity holds it until the
// request has ended. Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_REQUEST_HANDLER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_REQUEST_HANDLER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "pt/web_service.h"
#include "ruv/cstring.h"

namespace diagnostic {

// What the page asked for, in the form the request is built from.
struct DiagnosticCommonParam {
  Ruv::CStringW method;    // "get" or "post"
  Ruv::CStringW path;      // of the request type
  Ruv::CStringW urlParam;  // query string without "?"
  std::string postData;    // "post" only
  std::string reqType;     // "getUserSipConf" or "getSipUserAuth"
  std::string jsCallId;
};

class kDiagnosticRequestHandler : public TL_webservice::CallbackableEntity {
 public:
  using Completion = std::function<void(kDiagnosticRequestHandler& handler)>;

  explicit kDiagnosticRequestHandler(Completion completion) : completion_(std::move(completion)) {}

  // TL_webservice::CallbackableEntity
  void OnRequestFinished() override {
    if (completion_) completion_(*this);
  }

  DiagnosticCommonParam params;
  int32_t httpStatus = 0;
  std::string responseBody;
  int32_t error = 0;  // the host's transfer error, 0 when the request got an answer

 private:
  Completion completion_;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_REQUEST_HANDLER_H_
