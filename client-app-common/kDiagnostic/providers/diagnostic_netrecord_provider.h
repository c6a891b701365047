// CNetRecordProvider: the page's view of the client's web request records (provider type 9):
// the list of record files, and one record laid out for reading. The records come from the
// network module's record interface; without it the list is empty and a record keeps its
// initial values. Each command is answered at once (see CPendingMessageProvider).
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_NETRECORD_PROVIDER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_NETRECORD_PROVIDER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "messages/net_record_messages.h"
#include "providers/pending_message_provider.h"

namespace diagnostic {

class CNetRecordProvider : public CPendingMessageProvider {
 public:
  static constexpr char kFileListTitle[] = "Korvo client web request records";

  CNetRecordProvider(std::shared_ptr<IDiagnosticDelegate> delegate, int32_t provider_type);

  uint32_t StartDiagnostic(const std::string& js_call_id,
                           const std::shared_ptr<StartTaskHeader>& task) override;

 private:
  void ListRecordFiles();
  uint32_t ReadRecord(const Json::Value& context);
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_NETRECORD_PROVIDER_H_
