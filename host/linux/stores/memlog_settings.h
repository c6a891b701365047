// MemlogSettings: the host's setting-transfer component for the memory log. It applies the
// memory-log settings that the app context holds (section "KorvoChat") when told they changed:
//
// - 12: "minMemlogLevel" ("all", "func", "dbg", "info", "warning", "error", "fatal") becomes
//   the memory log's level;
// - 10: "enable.memlog.file" == "true" turns autosave on: the memory log is written to
//   <log folder>/korvo_memlog_autosave.log at once and on every SaveNow();
// - transfer 27 keeps the file-name pattern of memory-log dumps ("%1" stands for the
//   process id).
//
// Thread-safety: main thread only. The context and the log are not owned and must outlive it.
#ifndef HOST_LINUX_MEMLOG_SETTINGS_H_
#define HOST_LINUX_MEMLOG_SETTINGS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kstref/setting_transfer.h"
#include "ruv/app_context.h"
#include "tsl/memlog.h"

namespace host::linux_host {

class MemlogSettings : public kstref::ISettingService {
 public:
  MemlogSettings(Ruv::ITSLAppContext* context, tsl::IMemoryLog* log);

  // Applies both stored settings, as the host does at start.
  void ApplyStored();

  // kstref::ISettingService
  std::shared_ptr<kstref::ISettingTransfer> GetSettingTransfer() override;
  // Settings other than 10 and 12 are not the memory log's and are ignored.
  void NotifySettingUpdate(int32_t scene, int32_t setting_id, const std::string& value,
                           kstref::ISettingUpdateObserver* observer) override;

  // Writes the memory log to the autosave file when autosave is on. False when it is on and
  // the write failed (reported on stderr).
  bool SaveNow();

  bool autosave() const { return autosave_; }
  std::string AutosavePath() const;
  // The last dump pattern transferred (setting 27); empty when none was.
  std::string dump_pattern() const;

  // The memory-log level of a level name, or nothing for an unknown name.
  static std::optional<int32_t> LevelFromName(std::string_view name);

 private:
  class PatternTransfer;

  std::string Setting(const wchar_t* key) const;
  void ApplyLevel();
  void ApplyAutosave();

  Ruv::ITSLAppContext* const context_;
  tsl::IMemoryLog* const log_;
  const std::shared_ptr<PatternTransfer> transfer_;
  bool autosave_ = false;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_MEMLOG_SETTINGS_H_
