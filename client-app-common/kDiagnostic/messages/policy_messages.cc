#include "messages/policy_messages.h"

namespace diagnostic {

void PolicyUpdateDiagInfo::BindFields(JsonBinder<PolicyUpdateDiagInfo>& b) {
  b.Field(&PolicyUpdateDiagInfo::policyName, "policyName");
  b.Field(&PolicyUpdateDiagInfo::policyValue, "policyValue");
}

}  // namespace diagnostic
