// The promises of the experiment-manager, device-management and setting-transfer contracts,
// run against the unit tests' doubles and the Linux services alike, so the two cannot drift.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_management_double.h"
#include "experiment_mgr_double.h"
#include "memory_app_context.h"
#include "recording_memory_log.h"
#include "recording_setting_service.h"
#include "side_contract_test.h"
#include "stores/device_management_file.h"
#include "stores/experiment_features_file.h"
#include "stores/memlog_settings.h"
#include "temp_home.h"

namespace host::linux_host {
namespace {

using ExperimentFramework::ExperimentFeature;

// Two features, each starting in its default state: "chat" on, "video" off and cloud-controlled.
struct FileExperimentSide {
  // Members are built before this body runs, so `file` exists before experiments.json is written.
  // The features the tests see therefore come from reading the file after construction.
  FileExperimentSide() {
    home.Write("experiments.json", R"({"features": [
      {"key": "chat", "description": "Chat", "cloud": false, "enabled": true, "default": true},
      {"key": "video", "description": "Video", "cloud": true, "enabled": false, "default": false}
    ]})");
  }
  // Both sides expose only the interface, so the typed tests work without knowing which side they
  // run on.
  ExperimentFramework::IExperimentMgr& manager() { return file; }

  TempHome home;
  ExperimentFeaturesFile file{home.path()};
};

struct DoubleExperimentSide {
  DoubleExperimentSide() {
    manager_double.AddFeature({"chat", "Chat", false, true});
    manager_double.AddFeature({"video", "Video", true, false});
  }
  ExperimentFramework::IExperimentMgr& manager() { return manager_double; }

  host::testing::ExperimentMgrDouble manager_double;
};

template <typename Side>
class ExperimentMgrContractTest : public ::testing::Test {
 protected:
  // "key=on" or "key=off" per feature, in the manager's order.
  std::vector<std::string> States() {
    // Builds one entry per feature, in the manager's order, for example "chat=on".
    std::vector<ExperimentFeature> features;
    side_.manager().GetFeatureList(&features);
    std::vector<std::string> states;
    for (const ExperimentFeature& f : features) {
      states.push_back(f.key + (f.enabled ? "=on" : "=off"));
    }
    return states;
  }

  Side side_;
};

using ExperimentSides = ::testing::Types<FileExperimentSide, DoubleExperimentSide>;
TYPED_TEST_SUITE(ExperimentMgrContractTest, ExperimentSides);

TYPED_TEST(ExperimentMgrContractTest, ListsEveryFeatureInOrderWithItsFields) {
  ExperimentFramework::IExperimentMgr& manager = this->side_.manager();
  // A null output must be tolerated on both sides.
  manager.GetFeatureList(nullptr);
  std::vector<ExperimentFeature> features;
  manager.GetFeatureList(&features);
  ASSERT_EQ(features.size(), 2u);
  EXPECT_EQ(features[0].key, "chat");
  EXPECT_EQ(features[0].description, "Chat");
  EXPECT_FALSE(features[0].cloudControlled);
  EXPECT_TRUE(features[0].enabled);
  EXPECT_EQ(features[1].key, "video");
  EXPECT_TRUE(features[1].cloudControlled);
  EXPECT_FALSE(features[1].enabled);
}

// Known keys return true even when nothing changes, as with video set on twice. Unknown, empty and
// differently cased keys return false. After the switches, ResetAllFeatures puts chat back on and
// video back off.
TYPED_TEST(ExperimentMgrContractTest, SwitchesKnownKeysOnlyAndResetRestoresDefaults) {
  ExperimentFramework::IExperimentMgr& manager = this->side_.manager();
  struct Case {
    const char* key;
    bool enabled;
    bool known;
  };
  const Case cases[] = {
      {"chat", false, true},  {"video", true, true}, {"video", true, true},  // no change
      {"audio", true, false}, {"", true, false},     {"CHAT", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manager.SetFeatureEnabled(c.key, c.enabled), c.known) << c.key;
  }
  EXPECT_THAT(this->States(), ::testing::ElementsAre("chat=off", "video=on"));
  manager.ResetAllFeatures();
  EXPECT_THAT(this->States(), ::testing::ElementsAre("chat=on", "video=off"));
}

// A record of `status`; enrolled records have a token. A check started on it either ends at
// once or lasts until after the test.
struct FileDeviceSide {
  // An unenrolled record has an empty enrollmentToken. checkMs 0 ends a check at once, while
  // 3600000 ms, an hour, outlasts the test. As on the experiment side, `file` is built before this
  // writes device.json.
  void SetRecord(bool enrolled, int32_t status, bool check_ends_at_once) {
    const std::string token = enrolled ? "token" : "";
    home.Write("device.json", R"({"deviceId": "dev-1", "enrollmentToken": ")" + token +
                                  R"(", "status": )" + std::to_string(status) + R"(, "checkMs": )" +
                                  (check_ends_at_once ? "0" : "3600000") + "}");
  }
  kdm::IDeviceManagementService& service() { return file; }

  TempHome home;
  DeviceManagementFile file{home.path()};
};

struct DoubleDeviceSide {
  // Starts with no record, matching an empty home on the file side.
  DoubleDeviceSide() { service_double.has_record = false; }
  void SetRecord(bool enrolled, int32_t status, bool check_ends_at_once) {
    service_double.has_record = true;
    service_double.record.deviceId = "dev-1";
    service_double.record.enrollmentToken = enrolled ? "token" : "";
    service_double.record.status = status;
    service_double.final_status = status;
    // 0 ends a check at once and -1 keeps it checking, matching the two checkMs values on the file
    // side.
    service_double.checking_polls = check_ends_at_once ? 0 : -1;
  }
  kdm::IDeviceManagementService& service() { return service_double; }

  host::testing::DeviceManagementDouble service_double;
};

template <typename Side>
using DeviceManagementContractTest = SideContractTest<Side>;

using DeviceSides = ::testing::Types<FileDeviceSide, DoubleDeviceSide>;
TYPED_TEST_SUITE(DeviceManagementContractTest, DeviceSides);

// With no record, the record read and the check start both fail, and the status is
// kEnrollmentUnknown.
TYPED_TEST(DeviceManagementContractTest, WithoutARecordNothingIsKnownOrChecked) {
  kdm::IDeviceManagementService& service = this->side_.service();
  kdm::DeviceRecord record;
  EXPECT_FALSE(service.GetDeviceRecord(&record));
  EXPECT_FALSE(service.StartStatusCheck());
  EXPECT_EQ(service.GetStatus(0), kdm::kEnrollmentUnknown);
}

// A null output makes the read fail even though a record exists. An unenrolled record cannot start
// a check, and its status comes from the record.
TYPED_TEST(DeviceManagementContractTest, OnlyAnEnrolledRecordCanBeChecked) {
  kdm::IDeviceManagementService& service = this->side_.service();
  this->side_.SetRecord(false, kdm::kEnrollmentFailed, true);
  EXPECT_FALSE(service.GetDeviceRecord(nullptr));
  kdm::DeviceRecord record;
  ASSERT_TRUE(service.GetDeviceRecord(&record));
  EXPECT_EQ(record.deviceId, "dev-1");
  EXPECT_EQ(record.status, kdm::kEnrollmentFailed);
  EXPECT_FALSE(service.StartStatusCheck());
  EXPECT_EQ(service.GetStatus(0), kdm::kEnrollmentFailed);
}

// While a check lasts, both the record and repeated GetStatus calls read kEnrollmentChecking. Once
// the record is rewritten with a check that ends at once, a new check reports the record's status.
TYPED_TEST(DeviceManagementContractTest, ACheckReadsCheckingUntilItEnds) {
  kdm::IDeviceManagementService& service = this->side_.service();
  this->side_.SetRecord(true, kdm::kEnrollmentSucceeded, false);
  ASSERT_TRUE(service.StartStatusCheck());
  kdm::DeviceRecord record;
  ASSERT_TRUE(service.GetDeviceRecord(&record));
  EXPECT_EQ(record.status, kdm::kEnrollmentChecking);
  EXPECT_EQ(service.GetStatus(0), kdm::kEnrollmentChecking);
  EXPECT_EQ(service.GetStatus(0), kdm::kEnrollmentChecking);

  this->side_.SetRecord(true, kdm::kEnrollmentSucceeded, true);
  ASSERT_TRUE(service.StartStatusCheck());
  EXPECT_EQ(service.GetStatus(0), kdm::kEnrollmentSucceeded);
  ASSERT_TRUE(service.GetDeviceRecord(&record));
  EXPECT_EQ(record.status, kdm::kEnrollmentSucceeded);
}

// settings is declared after context and log, so the pointers it takes refer to members that are
// already built.
struct MemlogSettingSide {
  kstref::ISettingService& service() { return settings; }

  host::testing::MemoryAppContext context;
  host::testing::RecordingMemoryLog log;
  MemlogSettings settings{&context, &log};
};

struct RecordingSettingSide {
  kstref::ISettingService& service() { return recording; }

  host::testing::RecordingSettingService recording;
};

template <typename Side>
using SettingServiceContractTest = SideContractTest<Side>;

using SettingSides = ::testing::Types<MemlogSettingSide, RecordingSettingSide>;
TYPED_TEST_SUITE(SettingServiceContractTest, SettingSides);

// Only kSettingMemlogDumpPattern is taken, signalled by a nonzero return. Other memlog ids, 0 and
// -1 are refused.
TYPED_TEST(SettingServiceContractTest, TheTransferTakesTheDumpPatternOnly) {
  const std::shared_ptr<kstref::ISettingTransfer> transfer =
      this->side_.service().GetSettingTransfer();
  ASSERT_NE(transfer, nullptr);
  struct Case {
    int32_t setting_id;
    bool taken;
  };
  const Case cases[] = {
      {kstref::kSettingMemlogDumpPattern, true},
      {kstref::kSettingMemlogAutosave, false},
      {kstref::kSettingMemlogLevel, false},
      {0, false},
      {-1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transfer->TransferSetting(0, c.setting_id, "korvo_memlog_%1.log", 0, 0) != 0, c.taken)
        << c.setting_id;
  }
}

}  // namespace
}  // namespace host::linux_host
