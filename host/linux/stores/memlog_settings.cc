/*
 * Applies two memory-log settings that the app context holds: the level and the autosave switch.
 * Each is read again from the context whenever an update names it, so the value passed with the
 * update is never used. ApplyStored runs both at start. PatternTransfer only keeps the transferred
 * dump pattern for dump_pattern().
 */
#include "stores/memlog_settings.h"

#include <cstdio>

namespace host::linux_host {
namespace {

constexpr wchar_t kSection[] = L"KorvoChat";
constexpr wchar_t kLevelKey[] = L"minMemlogLevel";
constexpr wchar_t kAutosaveKey[] = L"enable.memlog.file";
constexpr char kAutosaveFile[] = "korvo_memlog_autosave.log";

}  // namespace

// Keeps only the dump-pattern setting and returns 1 when it took the value. Any other id returns 0
// and is left alone. A later transfer replaces the earlier pattern.
class MemlogSettings::PatternTransfer : public kstref::ISettingTransfer {
 public:
  int32_t TransferSetting(int32_t /*scene*/, int32_t setting_id, const std::string& value,
                          int32_t /*reserved1*/, int32_t /*reserved2*/) override {
    if (setting_id != kstref::kSettingMemlogDumpPattern) return 0;
    pattern_ = value;
    return 1;
  }
  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;
};

MemlogSettings::MemlogSettings(Ruv::ITSLAppContext* context, tsl::IMemoryLog* log)
    : context_(context), log_(log), transfer_(std::make_shared<PatternTransfer>()) {}

void MemlogSettings::ApplyStored() {
  ApplyLevel();
  ApplyAutosave();
}

std::shared_ptr<kstref::ISettingTransfer> MemlogSettings::GetSettingTransfer() { return transfer_; }

// The context must already hold the new value, since Apply* re-reads it through Setting(). The
// observer is told after applying either memory-log id, even when the name was unknown or nothing
// changed.
void MemlogSettings::NotifySettingUpdate(int32_t /*scene*/, int32_t setting_id,
                                         const std::string& /*value*/,
                                         kstref::ISettingUpdateObserver* observer) {
  if (setting_id == kstref::kSettingMemlogLevel) {
    ApplyLevel();
  } else if (setting_id == kstref::kSettingMemlogAutosave) {
    ApplyAutosave();
  } else {
    return;
  }
  if (observer != nullptr) observer->OnSettingApplied(setting_id);
}

// The match is exact and case-sensitive: "dbg" is accepted, while "debug" or "Info" gives nothing.
std::optional<int32_t> MemlogSettings::LevelFromName(std::string_view name) {
  static constexpr std::pair<std::string_view, int32_t> kLevels[] = {
      {"fatal", tsl::kMemFatal}, {"error", tsl::kMemError}, {"warning", tsl::kMemWarning},
      {"info", tsl::kMemInfo},   {"dbg", tsl::kMemDebug},   {"func", tsl::kMemFunc},
      {"all", tsl::kMemAll}};
  for (const auto& [level_name, level] : kLevels) {
    if (name == level_name) return level;
  }
  return std::nullopt;
}

// An empty result stands both for a missing context and for a missing key, so callers treat both
// as "not set".
std::string MemlogSettings::Setting(const wchar_t* key) const {
  Ruv::CStringW value;
  if (context_ == nullptr || !context_->GetKeyValue(key, &value, kSection)) return std::string();
  return ruv_str_convert::WideToUtf8(value);
}

void MemlogSettings::ApplyLevel() {
  const std::string name = Setting(kLevelKey);
  // A missing or empty setting, like an unknown name, leaves the current level as it is.
  if (name.empty()) return;
  const std::optional<int32_t> level = LevelFromName(name);
  if (!level) {
    fprintf(stderr, "korvo-diag: unknown memory-log level \"%s\" ignored\n", name.c_str());
    return;
  }
  log_->SetCurrentLogLevel(*level);
}

void MemlogSettings::ApplyAutosave() {
  // Any text other than exactly "true" (for example "1" or "True") counts as off. Only a change of
  // state reaches SaveNow: turning on writes at once, and turning off returns there without
  // writing.
  const bool on = Setting(kAutosaveKey) == "true";
  if (on == autosave_) return;
  autosave_ = on;
  SaveNow();
}

std::string MemlogSettings::AutosavePath() const {
  const std::string dir = log_->LoggerDir();
  // With no log folder the path is empty, and SaveNow reports a failure without trying to write.
  return dir.empty() ? std::string() : dir + "/" + kAutosaveFile;
}

std::string MemlogSettings::dump_pattern() const { return transfer_->pattern(); }

bool MemlogSettings::SaveNow() {
  if (!autosave_) return true;
  const std::string path = AutosavePath();
  if (!path.empty() && log_->DumpToFile(path)) return true;
  fprintf(stderr, "korvo-diag: memory-log autosave to \"%s\" failed\n", path.c_str());
  return false;
}

}  // namespace host::linux_host
