// The host's setting-transfer component: hands a setting value to the components that own it
// (TransferSetting) and tells them that a stored setting changed (NotifySettingUpdate).
//
// Setting ids the diagnostics module uses: 10 the memory log's autosave switch changed,
// 12 the memory log's minimum level changed (both read back from the app context, section
// "KorvoChat"), 27 the file-name pattern of memory-log dumps ("%1" stands for the part the
// receiver fills in).
//
// Thread-safety: main thread only.
#ifndef HOST_INCLUDE_KSTREF_SETTING_TRANSFER_H_
#define HOST_INCLUDE_KSTREF_SETTING_TRANSFER_H_

#include <cstdint>
#include <memory>
#include <string>

namespace kstref {

inline constexpr int32_t kSettingMemlogAutosave = 10;
inline constexpr int32_t kSettingMemlogLevel = 12;
inline constexpr int32_t kSettingMemlogDumpPattern = 27;

// Told by the host when a setting it notified about has been applied. Not used by the module.
class ISettingUpdateObserver {
 public:
  virtual ~ISettingUpdateObserver() = default;
  virtual void OnSettingApplied(int32_t setting_id) = 0;
};

class ISettingTransfer {
 public:
  virtual ~ISettingTransfer() = default;
  // Nonzero when the receiver took the value. The two reserved arguments are 0.
  virtual int32_t TransferSetting(int32_t scene, int32_t setting_id, const std::string& value,
                                  int32_t reserved1, int32_t reserved2) = 0;
};

// The installed setting-transfer service, or null.
std::shared_ptr<ISettingTransfer> GetSettingTransfer();
// Tells the host that setting `setting_id` changed; `observer` may be null.
void NotifySettingUpdate(int32_t scene, int32_t setting_id, const std::string& value,
                         ISettingUpdateObserver* observer);

// What a program installs to provide the component.
class ISettingService {
 public:
  virtual ~ISettingService() = default;
  virtual std::shared_ptr<ISettingTransfer> GetSettingTransfer() = 0;
  virtual void NotifySettingUpdate(int32_t scene, int32_t setting_id, const std::string& value,
                                   ISettingUpdateObserver* observer) = 0;
};

}  // namespace kstref

namespace host {
// Not owned; null uninstalls.
void InstallSettingService(kstref::ISettingService* service);
}  // namespace host

#endif  // HOST_INCLUDE_KSTREF_SETTING_TRANSFER_H_
