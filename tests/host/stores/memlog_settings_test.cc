#include "stores/memlog_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "stores/app_context_file.h"
#include "system/memory_log.h"
#include "temp_home.h"

namespace host::linux_host {
namespace {

class MemlogSettingsTest : public ::testing::Test {
 protected:
  MemlogSettingsTest() : context_(home_.path()), log_(home_.path()), settings_(&context_, &log_) {}

  void Set(const wchar_t* key, const wchar_t* value) {
    ASSERT_NE(context_.SetKeyValue(key, value, L"KorvoChat"), 0);
  }

  TempHome home_;
  AppContextFile context_;
  MemoryLog log_;
  MemlogSettings settings_;
};

TEST_F(MemlogSettingsTest, LevelNoticeAppliesTheStoredLevelName) {
  const std::pair<const wchar_t*, int32_t> cases[] = {
      {L"fatal", 0}, {L"error", 1}, {L"warning", 2}, {L"info", 3},
      {L"dbg", 4},   {L"func", 5},  {L"all", 6},     {L"loud", 6}};  // unknown: unchanged
  for (const auto& [name, level] : cases) {
    SCOPED_TRACE(ruv_str_convert::WideToUtf8(name));
    Set(L"minMemlogLevel", name);
    kstref::ISettingService& service = settings_;
    service.NotifySettingUpdate(0, kstref::kSettingMemlogLevel, "", nullptr);
    EXPECT_EQ(log_.GetCurrentLogLevel(), level);
  }
}

TEST_F(MemlogSettingsTest, AutosaveFollowsTheStoredSwitch) {
  log_.Write(1066, tsl::kMemError, "first line");
  Set(L"enable.memlog.file", L"true");
  settings_.NotifySettingUpdate(0, kstref::kSettingMemlogAutosave, "", nullptr);
  EXPECT_TRUE(settings_.autosave());
  EXPECT_EQ(settings_.AutosavePath(), log_.LoggerDir() + "/korvo_memlog_autosave.log");
  EXPECT_NE(home_.Read(settings_.AutosavePath()).find("first line"), std::string::npos);

  Set(L"enable.memlog.file", L"false");
  settings_.NotifySettingUpdate(0, kstref::kSettingMemlogAutosave, "", nullptr);
  log_.Write(1066, tsl::kMemError, "second line");
  EXPECT_TRUE(settings_.SaveNow());
  EXPECT_EQ(home_.Read(settings_.AutosavePath()).find("second line"), std::string::npos);
}

TEST_F(MemlogSettingsTest, StoredSettingsApplyAtStart) {
  Set(L"minMemlogLevel", L"dbg");
  Set(L"enable.memlog.file", L"true");
  settings_.ApplyStored();
  EXPECT_EQ(log_.GetCurrentLogLevel(), tsl::kMemDebug);
  EXPECT_TRUE(settings_.autosave());
}

TEST_F(MemlogSettingsTest, TransferKeepsTheDumpPattern) {
  std::shared_ptr<kstref::ISettingTransfer> transfer = settings_.GetSettingTransfer();
  ASSERT_NE(transfer, nullptr);
  EXPECT_NE(transfer->TransferSetting(0, 27, "/logs/memlog_1/korvo_memlog_%1_1.log", 0, 0), 0);
  EXPECT_EQ(transfer->TransferSetting(0, 26, "other", 0, 0), 0);
  EXPECT_EQ(settings_.dump_pattern(), "/logs/memlog_1/korvo_memlog_%1_1.log");
}

}  // namespace
}  // namespace host::linux_host
