/*
 * Records setting transfers and update notices for tests. The transfer object appends to a vector
 * it shares with the service, so transfers() sees every value the module hands over, and the
 * service is installed as the host's setting service from construction to destruction.
 */
#include "recording_setting_service.h"

#include <utility>

namespace host::testing {

class RecordingSettingService::Transfer : public kstref::ISettingTransfer {
 public:
  explicit Transfer(std::shared_ptr<std::vector<Setting>> records) : records_(std::move(records)) {}

  int32_t TransferSetting(int32_t scene, int32_t setting_id, const std::string& value,
                          int32_t /*reserved1*/, int32_t /*reserved2*/) override {
    records_->push_back({scene, setting_id, value});
    return setting_id == kstref::kSettingMemlogDumpPattern ? 1 : 0;
  }

 private:
  std::shared_ptr<std::vector<Setting>> records_;
};

RecordingSettingService::RecordingSettingService()
    : transfers_(std::make_shared<std::vector<Setting>>()),
      transfer_(std::make_shared<Transfer>(transfers_)) {
  host::InstallSettingService(this);
}

RecordingSettingService::~RecordingSettingService() { host::InstallSettingService(nullptr); }

std::shared_ptr<kstref::ISettingTransfer> RecordingSettingService::GetSettingTransfer() {
  return transfer_available_ ? transfer_ : nullptr;
}

void RecordingSettingService::NotifySettingUpdate(int32_t scene, int32_t setting_id,
                                                  const std::string& value,
                                                  kstref::ISettingUpdateObserver* /*observer*/) {
  notices_.push_back({scene, setting_id, value});
  // The reaction gets a reference to the element just pushed; a later notice may reallocate
  // notices_, so the reaction must not keep it.
  if (on_notice_) on_notice_(notices_.back());
}

}  // namespace host::testing
