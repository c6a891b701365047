/*
 * Drives the diagnostic framework's log commands through the fixture's Send helper and checks each
 * effect: the message posted back, values stored in the host's app context and policy store,
 * notices and transfers handed to settings, folders opened in the explorer and files written under
 * the log folder. A successful command posts nothing, so Send returns an empty list, while a
 * refused one posts one message whose code OnlyCode extracts. The fake clock is moved between
 * repeated throttled commands so each call finds its window open, and the ScriptedPtApp member
 * supplies the web service that writes the memory dump.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework_command_test_base.h"
#include "scripted_pt_app.h"

namespace diagnostic {
namespace {

namespace fs = std::filesystem;

// Code posted when a throttled command is repeated inside its window.
constexpr int64_t kTooFrequently = 106004;

class FrameworkLogCommandsTest : public FrameworkCommandTest {
 protected:
  // Its web_service records every dump path and text; tests flip dump_result and has_web_service
  // to make the export fail.
  host::testing::ScriptedPtApp app_;
};

// Trace: accepted at 0 µs, refused at 600000, accepted at 1000000; had the refusal restarted the
// window, the last call, only 400000 after it, would have been refused too. The two recorded dump
// paths confirm the refused call never reached the web service.
TEST_F(FrameworkLogCommandsTest, ThrottleRefusesWithinTheWindowWithoutMovingIt) {
  EXPECT_TRUE(Send("ExportMemoryLog").empty());
  clock_.AdvanceMicros(600000);
  EXPECT_EQ(OnlyCode(Send("ExportMemoryLog")), kTooFrequently);
  // Counted from the first call: a refused call must not have restarted the window.
  clock_.AdvanceMicros(400000);
  EXPECT_TRUE(Send("ExportMemoryLog").empty());
  EXPECT_EQ(app_.web_service.dump_paths.size(), 2u);
}

TEST_F(FrameworkLogCommandsTest, ThrottlesOfDifferentCommandsAreIndependent) {
  EXPECT_TRUE(Send("ExportMemoryLog").empty());
  EXPECT_TRUE(Send("OpenLogFolder", Object(R"({"type":"memlog"})")).empty());
  // Each command opened the explorer once, so both passed even though the clock never moved.
  EXPECT_EQ(host_.page().explorer_paths().size(), 2u);
}

// Levels 0 to 5 have their own names; 6, 7 and -1 all come back as "all".
TEST_F(FrameworkLogCommandsTest, BasicInfoNamesEveryMemoryLogLevel) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {0, "fatal"}, {1, "error"}, {2, "warning"}, {3, "info"}, {4, "dbg"},
      {5, "func"},  {6, "all"},   {7, "all"},     {-1, "all"}};
  for (const auto& [level, name] : cases) {
    SCOPED_TRACE(level);
    host_.memory_log().SetCurrentLogLevel(level);
    // No clock advance is needed between iterations because GetBasicInfo is not throttled.
    const std::vector<Json::Value> posted = Send("GetBasicInfo");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["payload"]["memlogLevel"].asString(), name);
  }
}

TEST_F(FrameworkLogCommandsTest, BasicInfoReportsSwitchesAndEchoesContext) {
  // Policy 92 is set to true and mandatory, read back below as tpStat_enable and tpStat_mandatory.
  host_.policy_store().SetBoolean(92, true, true);
  const std::vector<Json::Value> posted =
      Send("GetBasicInfo", Object(R"({"context":{"tab":"info","n":[1]}})"), "basic-1");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["jsCallId"].asString(), "basic-1");
  EXPECT_EQ(posted[0]["code"].asInt(), 0);
  EXPECT_EQ(posted[0]["context"], Object(R"({"tab":"info","n":[1]})"));
  const Json::Value& payload = posted[0]["payload"];
  EXPECT_EQ(payload["clientVer"].asString(), "6.4.3.63669");
  // With nothing written yet, memlog_enable reads false and logLevel is an empty string.
  EXPECT_FALSE(payload["memlog_enable"].asBool());
  EXPECT_TRUE(payload["tpStat_enable"].asBool());
  EXPECT_TRUE(payload["tpStat_mandatory"].asBool());
  EXPECT_TRUE(payload["isRelease"].asBool());
  EXPECT_EQ(payload["logLevel"].asString(), "");
}

TEST_F(FrameworkLogCommandsTest, BasicInfoReadsUnreadPoliciesFirst) {
  // A framework made while no policy store was installed has never read policy 92.
  framework_->DetachWebview(Ruv::CStringW());
  framework_.reset();
  host::InstallPolicyProvider(nullptr);
  framework_ = std::make_shared<DiagnosticFramework>();
  host::InstallPolicyProvider(&host_.policy_store());
  framework_->AttachWebview(host::testing::TestHost::kWebViewId);
  host_.policy_store().SetBoolean(92, true, false);

  std::vector<Json::Value> posted = Send("GetBasicInfo");
  // GetBasicInfo first posts the settingChange for the policy it had not yet read, then its own
  // answer.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["msg_type"].asString(), "settingChange");
  EXPECT_TRUE(posted[0]["tpStat_enable"].asBool());
  EXPECT_TRUE(posted[1]["payload"]["tpStat_enable"].asBool());

  // The policy now counts as read, so only the answer is posted.
  EXPECT_EQ(Send("GetBasicInfo").size(), 1u);
}

TEST_F(FrameworkLogCommandsTest, SetMemlogLevelStoresTheLevelAndTellsTheHost) {
  // A valid level is stored under KorvoChat/minMemlogLevel and reported to settings as notice 12
  // in scene 0 with an empty value.
  EXPECT_TRUE(Send("SetMemlogLevel", Object(R"({"memlogLevel":"dbg"})")).empty());
  EXPECT_EQ(host_.app_context().Value(L"KorvoChat", L"minMemlogLevel"), Ruv::CStringW(L"dbg"));
  ASSERT_EQ(settings_.notices().size(), 1u);
  EXPECT_EQ(settings_.notices()[0].scene, 0);
  EXPECT_EQ(settings_.notices()[0].id, 12);
  EXPECT_EQ(settings_.notices()[0].value, "");

  clock_.AdvanceMicros(1000000);
  // The window is open again after one second, so 106032 here comes from the empty level, not from
  // the throttle.
  EXPECT_EQ(OnlyCode(Send("SetMemlogLevel", Object(R"({"memlogLevel":""})"))), 106032);
}

// Without a page the command is dropped before anything is stored, notified or answered.
TEST_F(FrameworkLogCommandsTest, SetMemlogLevelWithoutPageDoesNothing) {
  framework_->diagnostic_page_ = nullptr;
  EXPECT_TRUE(Send("SetMemlogLevel", Object(R"({"memlogLevel":"info"})")).empty());
  EXPECT_FALSE(host_.app_context().Value(L"KorvoChat", L"minMemlogLevel").has_value());
  EXPECT_TRUE(settings_.notices().empty());
}

TEST_F(FrameworkLogCommandsTest, SetAutosaveFileHandlesEachSwitchAlone) {
  // Only memlog_enable is given: it is written as "true", notified as 10 and set on the framework,
  // while policy 92 stays unset, which QueryBoolean reports by returning false.
  EXPECT_TRUE(Send("SetAutosaveFile", Object(R"({"memlog_enable":true})")).empty());
  EXPECT_EQ(host_.app_context().Value(L"KorvoChat", L"enable.memlog.file"), Ruv::CStringW(L"true"));
  ASSERT_EQ(settings_.notices().size(), 1u);
  EXPECT_EQ(settings_.notices()[0].id, 10);
  EXPECT_TRUE(framework_->memlogFileEnabled());
  bool tp_stat = false;
  EXPECT_FALSE(host_.policy_store().QueryBoolean(92, &tp_stat, nullptr));

  // Equal to the flag: nothing is written; the other switch is still handled.
  clock_.AdvanceMicros(1000000);
  const std::vector<Json::Value> posted =
      Send("SetAutosaveFile", Object(R"({"memlog_enable":true,"tpStat_enable":true})"));
  // Still the single write made by the first call.
  EXPECT_EQ(host_.app_context().set_key_value_calls(), 1);
  EXPECT_EQ(settings_.notices().size(), 1u);
  EXPECT_TRUE(host_.policy_store().QueryBoolean(92, &tp_stat, nullptr));
  EXPECT_TRUE(tp_stat);
  ASSERT_EQ(posted.size(), 1u);  // the policy observer reports the stored switch back
  EXPECT_EQ(posted[0]["msg_type"].asString(), "settingChange");
  EXPECT_TRUE(posted[0]["tpStat_enable"].asBool());
}

// The flag ends up set even though persisting fails with 106033, and no notice goes to settings.
TEST_F(FrameworkLogCommandsTest, SetAutosaveFileKeepsTheFlagWhenPersistingFails) {
  host_.app_context().set_fail_writes(true);
  EXPECT_EQ(OnlyCode(Send("SetAutosaveFile", Object(R"({"memlog_enable":true})"))), 106033);
  EXPECT_TRUE(framework_->memlogFileEnabled());
  EXPECT_TRUE(settings_.notices().empty());
}

TEST_F(FrameworkLogCommandsTest, OpenLogFolderOpensTheTpStatFolderOnlyForExactName) {
  // Only the exact "tpStat" opens, and creates, the tpstat subfolder; "tpstat" in another case
  // opens the log folder itself. The clock moves between the two so the second call is not
  // throttled.
  EXPECT_TRUE(Send("OpenLogFolder", Object(R"({"type":"tpStat"})")).empty());
  clock_.AdvanceMicros(1000000);
  EXPECT_TRUE(Send("OpenLogFolder", Object(R"({"type":"tpstat"})")).empty());
  EXPECT_EQ(host_.page().explorer_paths(),
            (std::vector<std::string>{LogDir() + "/tpstat", LogDir()}));
  EXPECT_TRUE(fs::is_directory(LogDir() + "/tpstat"));
}

TEST_F(FrameworkLogCommandsTest, CommandsNeedingTheLogFolderFailWithoutOne) {
  // An empty logger directory makes both commands fail with 106009 before any dump is attempted;
  // they are different commands, so the second is not throttled.
  host_.memory_log().set_logger_dir("");
  EXPECT_EQ(OnlyCode(Send("OpenLogFolder")), 106009);
  EXPECT_EQ(OnlyCode(Send("ExportMemoryLog")), 106009);
  EXPECT_TRUE(app_.web_service.dump_paths.empty());
}

TEST_F(FrameworkLogCommandsTest, ShowExplorerFailureIsReported) {
  // The explorer reporting failure turns into 106011.
  host_.page().set_explorer_result(false);
  EXPECT_EQ(OnlyCode(Send("OpenLogFolder")), 106011);
}

TEST_F(FrameworkLogCommandsTest, ExportMemoryLogWritesDumpAndProcessList) {
  // Pids 0 and 4, the empty name and the second zsh drop out; the remaining names are sorted,
  // written as UTF-8 and listed once each.
  snapshot_.set_processes({{0, L"idle"},
                           {4, L"System"},
                           {17, L"zsh"},
                           {18, L""},
                           {19, L"b\u00e9ta"},
                           {20, L"zsh"},
                           {21, L"alpha"}});
  EXPECT_TRUE(Send("ExportMemoryLog").empty());

  // The stamp from the fake clock names both the export folder and the dump file, which also
  // carries the current pid.
  const std::string stamp = "20260102030405";
  const std::string folder = LogDir() + "/memlog_" + stamp;
  const std::string dump =
      folder + "/korvo_memlog_" + std::to_string(get_cur_pid()) + "_" + stamp + ".log";
  EXPECT_EQ(app_.web_service.dump_paths, std::vector<std::string>{dump});
  EXPECT_EQ(ReadFile(dump), app_.web_service.dump_text);
  EXPECT_EQ(ReadFile(folder + "/process_list.txt"), "processNameList:alpha,b\xc3\xa9ta,zsh\n");
  ASSERT_EQ(settings_.transfers().size(), 1u);
  EXPECT_EQ(settings_.transfers()[0].id, 27);
  // Transfer 27 carries the dump path with %1 in place of the pid.
  EXPECT_EQ(settings_.transfers()[0].value, folder + "/korvo_memlog_%1_" + stamp + ".log");
  EXPECT_EQ(host_.page().explorer_paths(), std::vector<std::string>{folder});
}

TEST_F(FrameworkLogCommandsTest, ExportMemoryLogStopsAtTheFirstFailure) {
  // With no process snapshot and a failing dump, 106010 is posted and the explorer is not opened;
  // once the dump succeeds, the missing snapshot only leaves the process list empty.
  snapshot_.set_available(false);
  app_.web_service.dump_result = false;
  EXPECT_EQ(OnlyCode(Send("ExportMemoryLog")), 106010);
  EXPECT_TRUE(host_.page().explorer_paths().empty());

  clock_.AdvanceMicros(1000000);
  app_.web_service.dump_result = true;
  EXPECT_TRUE(Send("ExportMemoryLog").empty());
  EXPECT_EQ(ReadFile(LogDir() + "/memlog_20260102030405/process_list.txt"), "processNameList:\n");
}

TEST_F(FrameworkLogCommandsTest, ExportMemoryLogWithoutPtAppIsAnInternalError) {
  // Without a web service the export ends in 106033 and opens nothing.
  app_.has_web_service = false;
  EXPECT_EQ(OnlyCode(Send("ExportMemoryLog")), 106033);
  EXPECT_TRUE(host_.page().explorer_paths().empty());
}

TEST_F(FrameworkLogCommandsTest, CommandsNeedingThePageAnswerNothingWithoutIt) {
  // Both commands log that the page is missing and post nothing, and no dump is written.
  framework_->diagnostic_page_ = nullptr;
  EXPECT_TRUE(Send("ExportMemoryLog").empty());
  EXPECT_TRUE(Send("OpenLogFolder").empty());
  EXPECT_TRUE(host_.memory_log().Contains(" diagnostic_page_ is nullptr"));
  EXPECT_TRUE(app_.web_service.dump_paths.empty());
}

}  // namespace
}  // namespace diagnostic
