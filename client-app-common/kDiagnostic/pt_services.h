// PtServices: the PT application and its web service, looked up on the host's message queue
// the first time a command needs them and kept from then on.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PT_SERVICES_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PT_SERVICES_H_

#include "pt/pt_app_api.h"

namespace diagnostic {

class PtServices {
 public:
  // Finds what is still missing; true when both are there.
  bool Find();

  pt::ITLPTAppAPI* app() const { return app_; }
  pt::IWebService* webService() const { return webService_; }

 private:
  pt::ITLPTAppAPI* app_ = nullptr;         // not owned; null until found
  pt::IWebService* webService_ = nullptr;  // not owned; null until found
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PT_SERVICES_H_
