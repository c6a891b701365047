// ClientSwitches: the client's switches the page shows and sets: the memory-log file (an app
// setting) and the two observed policies, data viewer and telemetry statistics. It keeps them
// as last read and tells the page when the policies change ("settingChange").
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_CLIENT_SWITCHES_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_CLIENT_SWITCHES_H_

#include <cstdint>
#include <set>

#include "kpref/policy_provider.h"

namespace diagnostic {

// Where the client keeps its app settings, and the scene the module changes them in.
inline constexpr wchar_t kClientSettingsSection[] = L"KorvoChat";
inline constexpr wchar_t kMemlogFileSetting[] = L"enable.memlog.file";
inline constexpr int32_t kClientSettingScene = 0;

class PageOutlet;

class ClientSwitches {
 public:
  // Reads the memory-log file setting. `outlet` must outlive this object.
  explicit ClientSwitches(PageOutlet& outlet);

  // Re-reads both policies when `changed` names either, then notifies the page.
  void OnPolicyUpdate(const std::set<kpref::PolicyId>& changed);
  // Reads the statistics policy (and notifies) unless it has been read.
  void EnsureTpStatRead();
  // The data-viewer policy, read once when it has never been read.
  bool DataViewStatus();

  bool memlogFileEnabled() const { return memlogFileEnabled_; }
  void set_memlogFileEnabled(bool enabled) { memlogFileEnabled_ = enabled; }
  bool tpStatEnabled() const { return tpStatEnable_.value; }
  // The page's own choice; the policy observer later reports the stored value.
  void set_tpStatEnabled(bool enabled) { tpStatEnable_.value = enabled; }
  bool tpStatMandatory() const { return tpStatMandatory_; }

 private:
  // A policy value as last read, and whether it has been read at all.
  struct KnownFlag {
    bool value = false;
    bool known = false;
  };

  PageOutlet& outlet_;
  bool memlogFileEnabled_ = false;
  KnownFlag dataViewStatus_;
  KnownFlag tpStatEnable_;
  bool tpStatMandatory_ = false;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_CLIENT_SWITCHES_H_
