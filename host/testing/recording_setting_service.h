// RecordingSettingService: the host's setting-transfer component for unit tests. It records
// every transferred value and every update notice, and runs an optional reaction to notices
// (to play the host applying a setting). Like the Linux host, its transfer takes only the
// memory-log dump pattern (kSettingMemlogDumpPattern) and answers 0 for other settings.
//
// Installs itself as the host's service for as long as it lives.
//
// IMPORTANT: Thread-safety: main thread only, like the contract.
#ifndef HOST_TESTING_RECORDING_SETTING_SERVICE_H_
#define HOST_TESTING_RECORDING_SETTING_SERVICE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kstref/setting_transfer.h"

namespace host::testing {

class RecordingSettingService : public kstref::ISettingService {
 public:
  struct Setting {
    int32_t scene;
    int32_t id;
    std::string value;
  };

  RecordingSettingService();
  ~RecordingSettingService() override;
  RecordingSettingService(const RecordingSettingService&) = delete;
  RecordingSettingService& operator=(const RecordingSettingService&) = delete;

  // kstref::ISettingService
  // Null after set_transfer_available(false).
  std::shared_ptr<kstref::ISettingTransfer> GetSettingTransfer() override;
  void NotifySettingUpdate(int32_t scene, int32_t setting_id, const std::string& value,
                           kstref::ISettingUpdateObserver* observer) override;

  const std::vector<Setting>& transfers() const { return *transfers_; }
  const std::vector<Setting>& notices() const { return notices_; }
  void set_transfer_available(bool available) { transfer_available_ = available; }
  // Runs after each notice is recorded.
  void set_on_notice(std::function<void(const Setting&)> reaction) {
    on_notice_ = std::move(reaction);
  }

 private:
  class Transfer;

  std::shared_ptr<std::vector<Setting>> transfers_;
  std::shared_ptr<Transfer> transfer_;
  std::vector<Setting> notices_;
  bool transfer_available_ = true;
  std::function<void(const Setting&)> on_notice_;
};

}  // namespace host::testing

#endif  // HOST_TESTING_RECORDING_SETTING_SERVICE_H_
