#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "modules/business_units.h"
#include "modules/knet_module.h"
#include "stores/device_management_file.h"
#include "stores/experiment_features_file.h"
#include "system/net_event_record_folder.h"
#include "system/process_performance.h"
#include "temp_home.h"

namespace host::linux_host {
namespace {

std::vector<std::string> Keys(ExperimentFeaturesFile& features) {
  std::vector<ExperimentFramework::ExperimentFeature> list;
  features.GetFeatureList(&list);
  std::vector<std::string> keys;
  for (const auto& feature : list) keys.push_back(feature.key + (feature.enabled ? "=on" : "=off"));
  return keys;
}

TEST(ExperimentFeaturesFileTest, SwitchesPersistAndResetRestoresDefaults) {
  TempHome home;
  home.Write(
      "experiments.json",
      R"({"features":[{"key":"a","description":"A","cloud":true,"enabled":false,"default":true},)"
      R"({"key":"b","enabled":false}]})");
  {
    ExperimentFeaturesFile features(home.path());
    EXPECT_EQ(Keys(features), (std::vector<std::string>{"a=off", "b=off"}));
    EXPECT_TRUE(features.SetFeatureEnabled("b", true));
    EXPECT_FALSE(features.SetFeatureEnabled("nope", true));
  }
  ExperimentFeaturesFile reread(home.path());
  EXPECT_EQ(Keys(reread), (std::vector<std::string>{"a=off", "b=on"}));
  reread.ResetAllFeatures();
  ExperimentFeaturesFile after_reset(home.path());
  EXPECT_EQ(Keys(after_reset), (std::vector<std::string>{"a=on", "b=off"}));
}

TEST(ExperimentFeaturesFileTest, BuiltInFeaturesWithoutAFileAndACorruptFileMovedAside) {
  TempHome home;
  ExperimentFeaturesFile builtin(home.path());
  EXPECT_FALSE(Keys(builtin).empty());
  EXPECT_FALSE(std::filesystem::exists(home.File("experiments.json")));

  home.Write("experiments.json", R"({"features":[{"key":"a"})");
  ExperimentFeaturesFile recovered(home.path());
  EXPECT_EQ(Keys(recovered), Keys(builtin));
  EXPECT_EQ(home.Names().size(), 1u);  // only the moved-aside file
}

TEST(ExperimentFeaturesFileTest, ABadFeatureIsDroppedAloneAndTwoFilesKeepEachOthersSwitches) {
  TempHome home;
  home.Write("experiments.json",
             R"({"features":[{"key":"a"},{"key":"bad","enabled":"yes"},{"key":"b"}]})");
  ::testing::internal::CaptureStderr();
  ExperimentFeaturesFile first(home.path());
  ExperimentFeaturesFile second(home.path());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Keys(first), (std::vector<std::string>{"a=off", "b=off"}));
  EXPECT_NE(said.find("\"features/1\""), std::string::npos) << said;

  EXPECT_TRUE(first.SetFeatureEnabled("a", true));
  EXPECT_TRUE(second.SetFeatureEnabled("b", true));
  EXPECT_EQ(Keys(second), (std::vector<std::string>{"a=on", "b=on"}));
  ExperimentFeaturesFile reread(home.path());
  EXPECT_EQ(Keys(reread), (std::vector<std::string>{"a=on", "b=on"}));
}

class NetEventRecordFolderTest : public ::testing::Test {
 protected:
  NetEventRecordFolderTest() : records_(home_.path()) {
    std::filesystem::create_directories(records_.folder());
  }
  void Write(const std::string& name, const std::string& text) {
    home_.Write("netrecords/" + name, text);
  }
  kNet::NetEventRecord Load(const std::string& name) {
    kNet::NetEventRecord record;
    records_.LoadRecord(name, &record);
    return record;
  }

  TempHome home_;
  NetEventRecordFolder records_;
};

TEST_F(NetEventRecordFolderTest, ListsVisibleJsonFilesNewestNameFirst) {
  Write("run-20261201.json", "{}");
  Write("run-20261203.json", "{}");
  Write("readme.txt", "{}");
  Write(".run-20261204.json", R"({"libcurlVersion":"1"})");  // a writer's temporary file
  std::filesystem::create_directories(records_.folder() + "/sub");
  std::filesystem::create_directories(records_.folder() + "/sub.json");
  std::vector<std::string> names;
  records_.GetRecordFileList(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"run-20261203.json", "run-20261201.json"}));
  EXPECT_EQ(Load(".run-20261204.json").libcurlVersion, "");
}

TEST_F(NetEventRecordFolderTest, LoadsWhatTheFileHoldsAndKeepsTheRest) {
  Write(
      "r.json",
      R"({"libcurlVersion":"7.88.1","localAddress":"10.0.0.5",)"
      R"("nonCompleteRequests":[{"url":"https://a.example","status":"pending","requestType":"GET"}],)"
      R"("statistics":{"totalRequest":12,"hangTime":"3"}})");
  const kNet::NetEventRecord record = Load("r.json");
  EXPECT_EQ(record.libcurlVersion, "7.88.1");
  EXPECT_EQ(record.proxyConfiguration, "NA");
  EXPECT_EQ(record.localAddress, "10.0.0.5");
  ASSERT_EQ(record.nonCompleteRequests.size(), 1u);
  EXPECT_EQ(record.nonCompleteRequests[0].requestType, "GET");
  EXPECT_TRUE(record.webSocketConnections.empty());
  EXPECT_EQ(record.totalRequest, "12");
  EXPECT_EQ(record.hangTime, "3");
  EXPECT_EQ(record.cancelRequest, "0");
}

TEST_F(NetEventRecordFolderTest, UnreadableRecordsComeBackWithoutALibcurlVersion) {
  Write("bad.json", "{not json");
  Write("wrong.json", R"({"nonCompleteRequests":{"url":"x"}})");
  home_.Write("outside.json", R"({"libcurlVersion":"1"})");
  for (const char* name : {"bad.json", "wrong.json", "missing.json", "../outside.json", ""}) {
    EXPECT_EQ(Load(name).libcurlVersion, "") << name;
  }
}

TEST(KNetModuleTest, HandsOutWhatItWasGiven) {
  TempHome home;
  NetEventRecordFolder records(home.path());
  KNetModule module(&records, nullptr);
  EXPECT_STREQ(module.GetModuleName(), "com.korvo.module.kNet");
  EXPECT_EQ(module.QueryInterface(kNet::kNetEventRecordClassId),
            static_cast<kNet::INetEventRecordAPI*>(&records));
  EXPECT_EQ(module.QueryInterface(kNet::kRequestLifecycleMonitorClassId), nullptr);
  EXPECT_EQ(module.QueryInterface("korvous.class.Other"), nullptr);
}

TEST(DeviceManagementFileTest, RecordFromTheFileAndACheckThatEndsAfterItsTime) {
  TempHome home;
  MonotonicTime now(std::chrono::seconds(1));
  DeviceManagementFile device(home.path(), [&now] { return now; });
  kdm::DeviceRecord record;
  EXPECT_FALSE(device.GetDeviceRecord(&record));
  EXPECT_FALSE(device.StartStatusCheck());

  home.Write("device.json",
             R"({"deviceId":"d-1","deviceName":"laptop","enrollmentDomain":"corp.example",)"
             R"("enrollmentToken":"tok","enrollmentGroup":"eng","status":3,"checkMs":1500})");
  ASSERT_TRUE(device.GetDeviceRecord(&record));
  EXPECT_EQ(record.deviceName, "laptop");
  EXPECT_EQ(record.enrollmentToken, "tok");
  EXPECT_EQ(record.status, kdm::kEnrollmentSucceeded);

  ASSERT_TRUE(device.StartStatusCheck());
  now += std::chrono::milliseconds(1499);
  EXPECT_EQ(device.GetStatus(0), kdm::kEnrollmentChecking);
  now += std::chrono::milliseconds(1);
  EXPECT_EQ(device.GetStatus(0), kdm::kEnrollmentSucceeded);
}

TEST(DeviceManagementFileTest, AHandWrittenFileIsNeverChangedAndABadValueIsNamedWithItsLine) {
  TempHome home;
  const std::string text = "{\"deviceName\": \"laptop\",\n \"status\": \"3\"}";
  home.Write("device.json", text);
  DeviceManagementFile device(home.path());
  kdm::DeviceRecord record;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(device.GetDeviceRecord(&record));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(record.deviceName, "laptop");
  EXPECT_EQ(record.status, kdm::kEnrollmentUnknown);
  EXPECT_NE(said.find(home.File("device.json") + ":2: \"status\""), std::string::npos) << said;
  EXPECT_EQ(home.Read(home.File("device.json")), text);
  EXPECT_EQ(home.Names(), std::set<std::string>{"device.json"});
}

TEST(BusinessUnitsTest, ObjectsByUnitAndId) {
  BusinessUnits hub;
  int object = 0;
  EXPECT_EQ(hub.GetUnit(17), nullptr);
  hub.SetObject(17, 19, &object);
  ASSERT_NE(hub.GetUnit(17), nullptr);
  EXPECT_EQ(hub.GetUnit(17)->GetUnitObject(19), &object);
  EXPECT_EQ(hub.GetUnit(17)->GetUnitObject(25), nullptr);
  hub.SetObject(17, 19, nullptr);
  EXPECT_EQ(hub.GetUnit(17)->GetUnitObject(19), nullptr);
}

TEST(ProcessPerformanceTest, FiguresOfThisProcess) {
  volatile uint64_t spin = 0;
  for (int i = 0; i < 20000000; ++i) spin = spin + static_cast<uint64_t>(i);
  const ProcessFigures figures = ReadProcessFigures();
  EXPECT_GT(figures.residentKb, 0u);
  EXPECT_GE(figures.virtualKb, figures.residentKb);
  EXPECT_GT(figures.userCpu + figures.systemCpu, std::chrono::milliseconds(0));
  EXPECT_GE(figures.threads, 1u);
  const Json::Value json = ProcessFiguresJson(figures);
  EXPECT_EQ(json["memory"]["residentKb"].asUInt64(), figures.residentKb);
  EXPECT_EQ(json["threads"].asUInt(), figures.threads);
}

}  // namespace
}  // namespace host::linux_host
