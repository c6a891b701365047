// The page's input to the policy commands that name one policy.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_POLICY_MESSAGES_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_POLICY_MESSAGES_H_

#include <string>

#include "messages/json_auto_converter.h"

namespace diagnostic {

// "updatePolicy" and "resetPolicy": the policy and, for an update, its new value.
class PolicyUpdateDiagInfo : public IJsonAutoConverterImpl<PolicyUpdateDiagInfo> {
 public:
  static void BindFields(JsonBinder<PolicyUpdateDiagInfo>& b);

  std::string policyName;
  std::string policyValue;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_POLICY_MESSAGES_H_
