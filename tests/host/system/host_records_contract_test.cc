// The promises of the net-event-record and telemetry event-data contracts, run against the unit
// tests' doubles and the Linux folders alike, so the two cannot drift apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "event_data_accessor_double.h"
#include "net_event_record_double.h"
#include "side_contract_test.h"
#include "system/event_data_folder.h"
#include "system/net_event_record_folder.h"
#include "temp_home.h"
#include "virtual_task_scheduler.h"

namespace host::linux_host {
namespace {

struct FolderRecordSide {
  FolderRecordSide() { std::filesystem::create_directories(home.File("netrecords")); }
  void Put(const std::string& name, const std::string& libcurl, const std::string& total) {
    home.Write("netrecords/" + name, R"({"libcurlVersion": ")" + libcurl +
                                         R"(", "statistics": {"totalRequest": ")" + total +
                                         R"("}})");
  }
  kNet::INetEventRecordAPI& api() { return folder; }

  TempHome home;
  NetEventRecordFolder folder{home.path()};
};

struct DoubleRecordSide {
  void Put(const std::string& name, const std::string& libcurl, const std::string& total) {
    kNet::NetEventRecord record;
    record.libcurlVersion = libcurl;
    record.totalRequest = total;
    records.records[name] = record;
    records.file_names.push_back(name);
  }
  kNet::INetEventRecordAPI& api() { return records; }

  host::testing::NetEventRecordDouble records;
};

template <typename Side>
using NetEventRecordContractTest = SideContractTest<Side>;

using RecordSides = ::testing::Types<FolderRecordSide, DoubleRecordSide>;
TYPED_TEST_SUITE(NetEventRecordContractTest, RecordSides);

TYPED_TEST(NetEventRecordContractTest, ListedRecordsLoadAndOthersLoadAsUnreadable) {
  kNet::INetEventRecordAPI& api = this->side_.api();
  this->side_.Put("run-2.json", "8.1.0", "12");
  api.GetRecordFileList(nullptr);
  std::vector<std::string> names = {"stale.json"};
  api.GetRecordFileList(&names);
  EXPECT_EQ(names, std::vector<std::string>{"run-2.json"});

  struct Case {
    const char* name;
    const char* libcurl;  // empty: unreadable
    const char* total;
  };
  const Case cases[] = {
      {"run-2.json", "8.1.0", "12"},
      {"run-1.json", "", "0"},
      {"", "", "0"},
      {"../run-2.json", "", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kNet::NetEventRecord record;
    record.libcurlVersion = "stale";
    record.totalRequest = "99";
    api.LoadRecord(c.name, &record);
    EXPECT_EQ(record.libcurlVersion, c.libcurl);
    EXPECT_EQ(record.totalRequest, c.total);
  }
  api.LoadRecord("run-2.json", nullptr);
}

// Answers of the Linux folder come through the task queue, so both sides run on the scheduler.
struct FolderEventSide {
  FolderEventSide() { host::InstallTaskScheduler(&scheduler); }
  ~FolderEventSide() { host::InstallTaskScheduler(nullptr); }
  ns_korvo_telemetry::IEventDataAccessor& accessor() { return folder; }

  host::testing::VirtualTaskScheduler scheduler;
  TempHome home;
  EventDataFolder folder{home.path(), nullptr, nullptr};
};

struct DoubleEventSide {
  ns_korvo_telemetry::IEventDataAccessor& accessor() { return accessor_double; }

  host::testing::EventDataAccessorDouble accessor_double;
};

template <typename Side>
using EventDataAccessorContractTest = SideContractTest<Side>;

using EventSides = ::testing::Types<FolderEventSide, DoubleEventSide>;
TYPED_TEST_SUITE(EventDataAccessorContractTest, EventSides);

TYPED_TEST(EventDataAccessorContractTest, FileListsNeedAPageSizeAndAPlainProductType) {
  ns_korvo_telemetry::IEventDataAccessor& accessor = this->side_.accessor();
  struct Case {
    int32_t page_number;
    int32_t page_size;
    std::string product_type;
    bool accepted;
  };
  const Case cases[] = {
      {1, 10, "", true},    {1, 10, "meetings", true},  {3, 1, "chat.v2", true},
      {1, 0, "", false},    {1, -5, "meetings", false}, {1, 10, ".hidden", false},
      {1, 10, "..", false}, {1, 10, "a/b", false},      {1, 10, std::string("a\0b", 3), false},
  };
  std::set<std::string> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product_type + " " + std::to_string(c.page_size));
    std::string id = "stale";
    accessor.RequestFileList(&id, c.page_number, c.page_size, c.product_type);
    EXPECT_EQ(!id.empty(), c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(ids.insert(id).second) << "ids are distinct";
    }
  }
  accessor.RequestFileList(nullptr, 1, 10, "");
  accessor.GetProductTypes(nullptr);
}

}  // namespace
}  // namespace host::linux_host
