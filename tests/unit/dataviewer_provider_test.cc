/*
 * Tests the data viewer provider against an event-data accessor double. The accessor double stands
 * in for the telemetry agent, and its Deliver calls play the answers that arrive later. The
 * fixture gives each test its own log folder, installs the accessor, and builds the framework and
 * provider. Tasks start through Run, which follows an accepted start with PostStartSuccess.
 * TakePosted reads what reached the page. File names are learned from a file list, and viewed
 * content is kept in a cache that later views and exports read from.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "business_unit_app.h"
#include "data_provider_fixture.h"
#include "diagnostic_task_types.h"
#include "event_data_accessor_double.h"
#include "providers/diagnostic_dataviewer_provider.h"
#include "providers/safe_file_name.h"

namespace diagnostic {
namespace {

namespace fs = std::filesystem;
using ns_korvo_telemetry::EventFileEntry;

class DataViewerProviderTest : public DataProviderTest {
 protected:
  DataViewerProviderTest() {
    // The process id and test name make each folder unique, and it is wiped first so files from an
    // earlier run cannot count.
    log_dir_ = fs::temp_directory_path() /
               ("dataviewer_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(log_dir_);
    fs::create_directories(log_dir_);
    host_.memory_log().set_logger_dir(log_dir_.string());
    host_.message_queue().RegisterModule(&app_);
    // The accessor is installed before the provider is made. The provider registers itself as the
    // accessor's delegate, as the first test checks.
    app_.SetUnitObject(ns_korvo_telemetry::kTelemetryUnit,
                       ns_korvo_telemetry::kTelemetryAgentObject,
                       static_cast<ns_korvo_telemetry::ITelemetryAgent*>(&accessor_));
    CreateFramework();
    // The page double is what export uses to show the written file in a file explorer.
    framework_->diagnostic_page_ = &host_.page();
    provider_ = std::make_shared<CDataViewerProvider>(framework_, kProviderDataViewer);
  }
  ~DataViewerProviderTest() override {
    // The provider goes first, and only then is its folder removed.
    provider_.reset();
    fs::remove_all(log_dir_);
  }

  uint32_t Start(uint64_t task_id, const std::string& type, const Json::Value& extra = {}) {
    task_ = MakeTask(task_id, type, extra);
    return provider_->StartDiagnostic(kCallId, task_);
  }
  // Start, then PostStartSuccess when accepted, as the framework does.
  uint32_t Run(uint64_t task_id, const std::string& type, const Json::Value& extra = {}) {
    const uint32_t code = Start(task_id, type, extra);
    if (code == 0) provider_->PostStartSuccess(kCallId, task_);
    return code;
  }
  static Json::Value FileId(const std::string& id) {
    Json::Value extra;
    extra["id"] = id;
    return extra;
  }
  // Learns names for file ids through one file list.
  void LearnNames(const std::vector<EventFileEntry>& entries) {
    Json::Value extra;
    extra["pageSize"] = 20;
    // The list answer goes to the latest request, so the names stay known for later views and
    // exports.
    ASSERT_EQ(Run(900, "getFilesList", extra), 0u);
    ASSERT_TRUE(accessor_.DeliverFileList(accessor_.list_requests().back().request_id, entries));
    TakePosted();
  }
  // Reads a file's content into the cache through a view.
  void View(uint64_t task_id, const std::string& id, const std::string& content) {
    // The view's content lands in the provider's cache, and its messages are discarded.
    ASSERT_EQ(Run(task_id, "getDetailsByFileId", FileId(id)), 0u);
    ASSERT_TRUE(accessor_.DeliverContent(id, content));
    TakePosted();
  }
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path log_dir_;
  host::testing::BusinessUnitApp app_;
  host::testing::EventDataAccessorDouble accessor_;
  std::shared_ptr<CDataViewerProvider> provider_;
  std::shared_ptr<StartTaskHeader> task_;
};

TEST_F(DataViewerProviderTest, ProductTypesAreReadOnceAndSentWithTheTaskHeader) {
  accessor_.product_types = {"meeting", "chat"};
  EXPECT_EQ(accessor_.delegate(), provider_.get());
  ASSERT_EQ(Run(3, "getProductTypes"), 0u);
  ASSERT_EQ(Run(4, "getProductTypes"), 0u);
  // The second task is answered from the types already read, so the accessor is asked only once.
  EXPECT_EQ(accessor_.product_type_calls(), 1);
  const std::vector<Json::Value> posted = TakePosted();
  // Each task posts an update and an auto stop, so entries 2 and 3 belong to task 4.
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[2]["taskType"], "getProductTypes");
  EXPECT_EQ(posted[2]["taskId"].asUInt64(), 4u);
  EXPECT_EQ(posted[2]["msg_type"], "update");
  EXPECT_EQ(posted[2]["payload"], Parse(R"(["meeting","chat"])"));
  EXPECT_EQ(posted[3]["msg_type"], "stop");
  EXPECT_EQ(posted[3]["stopType"], "auto");
}

TEST_F(DataViewerProviderTest, FileListPageAndItsAnswer) {
  Json::Value extra;
  extra["pageNumber"] = 2;
  extra["pageSize"] = 10;
  // inputVal is not passed on: the request keeps only page number, size, and product type.
  extra["inputVal"] = "ignored";
  extra["productType"] = "chat";
  ASSERT_EQ(Run(5, "getFilesList", extra), 0u);
  ASSERT_EQ(accessor_.list_requests().size(), 1u);
  const auto& request = accessor_.list_requests()[0];
  EXPECT_EQ(request.page_number, 2);
  EXPECT_EQ(request.page_size, 10);
  EXPECT_EQ(request.product_type, "chat");
  // Nothing is posted until the accessor answers the request.
  EXPECT_TRUE(TakePosted().empty());

  ASSERT_TRUE(accessor_.DeliverFileList(
      request.request_id,
      {{"f1", "first.json", 1700000000, "chat"}, {"f2", "second.json", 5, "chat"}}));
  std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["msg_type"], "update");
  EXPECT_EQ(posted[0]["code"], 0);
  EXPECT_EQ(posted[0]["taskId"].asUInt64(), 5u);
  EXPECT_EQ(posted[0]["payload"],
            Parse(R"([{"id":"f1","name":"first.json","time":1700000000,"type":"chat"},)"
                  R"({"id":"f2","name":"second.json","time":5,"type":"chat"}])"));
  EXPECT_EQ(posted[1]["stopType"], "auto");

  // The request is answered: a repeated answer only logs.
  accessor_.DeliverFileList(request.request_id, {});
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_TRUE(
      host_.memory_log().Contains(" can't find id for onGetEventList " + request.request_id));
}

TEST_F(DataViewerProviderTest, FileListErrorsAndRefusals) {
  Json::Value extra;
  extra["pageSize"] = 10;
  ASSERT_EQ(Run(5, "getFilesList", extra), 0u);
  accessor_.DeliverFileList(accessor_.list_requests().back().request_id,
                            {{"f1", "first.json", 1, "chat"}}, 7);
  const std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["msg_type"], "error");
  EXPECT_EQ(posted[0]["code"], 7);
  EXPECT_EQ(posted[0]["payload"], Json::Value(Json::arrayValue));

  extra["pageSize"] = 0;
  // A zero or text page size is refused with 106032 before any request is made. A list the
  // accessor refuses gives 106033.
  EXPECT_EQ(Run(6, "getFilesList", extra), 106032u);
  extra["pageSize"] = "ten";
  EXPECT_EQ(Run(7, "getFilesList", extra), 106032u);
  EXPECT_EQ(accessor_.list_requests().size(), 1u);
  accessor_.refuse_lists = true;
  extra["pageSize"] = 10;
  EXPECT_EQ(Run(8, "getFilesList", extra), 106033u);
}

TEST_F(DataViewerProviderTest, ContentIsSentAndThenServedFromTheCache) {
  LearnNames({{"f1", "first.json", 1, "chat"}});
  ASSERT_EQ(Run(5, "getDetailsByFileId", FileId("f1")), 0u);
  EXPECT_EQ(accessor_.content_requests(), std::vector<std::string>{"f1"});
  EXPECT_TRUE(TakePosted().empty());
  accessor_.DeliverContent("f1", R"({"events":[1,2]})");
  std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["msg_type"], "update");
  EXPECT_EQ(posted[0]["taskId"].asUInt64(), 5u);
  EXPECT_EQ(posted[0]["payload"],
            Parse(R"({"id":"f1","name":"first.json","json":{"events":[1,2]}})"));
  EXPECT_EQ(posted[1]["stopType"], "auto");

  // The second view is served from the cache and posts at once, with no new content request.
  ASSERT_EQ(Run(6, "getDetailsByFileId", FileId("f1")), 0u);
  EXPECT_EQ(accessor_.content_requests().size(), 1u);
  posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["taskType"], "getDetailsByFileId");
  EXPECT_EQ(posted[0]["payload"]["json"]["events"][1], 2);
}

TEST_F(DataViewerProviderTest, ContentErrorIsReportedWithItsCode) {
  ASSERT_EQ(Run(5, "getDetailsByFileId", FileId("f1")), 0u);
  accessor_.DeliverContent("f1", "", 12);
  const std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["msg_type"], "error");
  EXPECT_EQ(posted[0]["code"], 12);
  EXPECT_EQ(posted[1]["msg_type"], "stop");
}

TEST_F(DataViewerProviderTest, CacheReplacesInPlaceAndEvictsTheOldest) {
  View(100, "f0", R"({"v":0})");
  // The same file is replaced in place and keeps its slot, so it still counts as one entry.
  View(101, "f0", R"({"v":"again"})");  // same file: replaced, not added
  for (int i = 1; i < 20; ++i) View(100 + 2 * i, "f" + std::to_string(i), R"({"v":1})");
  // 20 distinct files cached: f0 is still served from the cache.
  const size_t requests = accessor_.content_requests().size();
  ASSERT_EQ(Run(300, "getDetailsByFileId", FileId("f0")), 0u);
  EXPECT_EQ(accessor_.content_requests().size(), requests);
  EXPECT_EQ(TakePosted()[0]["payload"]["json"]["v"], "again");

  // f0 was read from the cache just before but is still evicted. The order is by first insertion,
  // not by last read.
  View(301, "f20", R"({"v":20})");  // the 21st file evicts the oldest, f0
  ASSERT_EQ(Run(302, "getDetailsByFileId", FileId("f1")), 0u);
  // Only f20 was fetched, so f1 is still cached.
  EXPECT_EQ(accessor_.content_requests().size(), requests + 1);  // f20 only
  TakePosted();
  ASSERT_EQ(Run(303, "getDetailsByFileId", FileId("f0")), 0u);
  EXPECT_EQ(accessor_.content_requests().back(), "f0");
}

TEST_F(DataViewerProviderTest, ASecondViewOfThePendingFileTakesItsRequestOver) {
  ASSERT_EQ(Run(5, "getDetailsByFileId", FileId("f1")), 0u);
  // The second view reuses the one pending request. The first task ends with a manual stop, and
  // the answer goes to task 6.
  ASSERT_EQ(Run(6, "getDetailsByFileId", FileId("f1")), 0u);
  EXPECT_EQ(accessor_.content_requests(), std::vector<std::string>{"f1"});
  std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["taskId"].asUInt64(), 5u);
  EXPECT_EQ(posted[0]["stopType"], "manual");

  accessor_.DeliverContent("f1", R"({"a":1})");
  posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["taskId"].asUInt64(), 6u);
  EXPECT_EQ(posted[1]["taskId"].asUInt64(), 6u);
}

TEST_F(DataViewerProviderTest, AViewOfAnotherFileCancelsThePendingOne) {
  ASSERT_EQ(Run(5, "getDetailsByFileId", FileId("f1")), 0u);
  // Viewing another file cancels f1's request before asking for f2.
  ASSERT_EQ(Run(6, "getDetailsByFileId", FileId("f2")), 0u);
  EXPECT_EQ(accessor_.cancels(), std::vector<std::string>{"f1"});
  EXPECT_EQ(accessor_.content_requests(), (std::vector<std::string>{"f1", "f2"}));
  std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["taskId"].asUInt64(), 5u);
  EXPECT_EQ(posted[0]["stopType"], "manual");

  // The late f1 content is cached but posted to nobody, since its task is stopped.
  accessor_.DeliverContent("f1", R"({"late":true})");  // cached, sent to no one
  EXPECT_TRUE(TakePosted().empty());
  accessor_.DeliverContent("f2", R"({"a":2})");
  EXPECT_EQ(TakePosted().size(), 2u);
}

TEST_F(DataViewerProviderTest, ExportWritesNameUnderscoreIdJsonAndShowsIt) {
  LearnNames({{"b", "a", 1, "chat"}});
  ASSERT_EQ(Run(5, "exportDataView", FileId("b")), 0u);
  std::vector<Json::Value> posted = TakePosted();
  // When content must be fetched, the export task ends at once with an auto stop, and writing
  // happens when the content arrives.
  ASSERT_EQ(posted.size(), 1u);  // finished at once
  EXPECT_EQ(posted[0]["stopType"], "auto");

  accessor_.DeliverContent("b", R"({"x":"ü"})");
  posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);  // no error, the second finished message
  EXPECT_EQ(posted[0]["msg_type"], "stop");
  // The file is named name_id.json: name a and id b give a_b.json.
  EXPECT_EQ(ReadFile(log_dir_ / "a_b.json"), R"({"x":"ü"})");
  ASSERT_EQ(host_.page().explorer_paths().size(), 1u);
  EXPECT_EQ(host_.page().explorer_paths()[0], (log_dir_ / "a_b.json").string());

  // From the cache the export is written during the start.
  fs::remove(log_dir_ / "a_b.json");
  // When the content is cached, the file is written during the start itself.
  ASSERT_EQ(Run(6, "exportDataView", FileId("b")), 0u);
  EXPECT_TRUE(fs::exists(log_dir_ / "a_b.json"));
}

TEST_F(DataViewerProviderTest, ExportFailuresAreReportedAsErrors) {
  // No name learned for the file: empty name.
  ASSERT_EQ(Run(5, "exportDataView", FileId("f9")), 0u);
  TakePosted();
  accessor_.DeliverContent("f9", R"({"a":1})");
  std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["msg_type"], "error");
  EXPECT_EQ(posted[0]["code"], 106032);

  LearnNames({{"f8", "eight", 1, "chat"}});
  ASSERT_EQ(Run(6, "exportDataView", FileId("f8")), 0u);
  TakePosted();
  accessor_.DeliverContent("f8", "");  // empty content
  posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["code"], 106032);

  host_.page().set_explorer_result(false);
  ASSERT_EQ(Run(7, "exportDataView", FileId("f8")), 0u);
  TakePosted();
  accessor_.DeliverContent("f8", R"({"a":1})");
  // The explorer refusal gives 106011. From the cache, the same failure comes back as the start's
  // own code.
  EXPECT_EQ(TakePosted()[0]["code"], 106011);
  EXPECT_EQ(Run(8, "exportDataView", FileId("f8")), 106011u);  // from the cache
}

TEST_F(DataViewerProviderTest, ExportNamesCannotLeaveTheLogFolder) {
  struct Case {
    const char* name;
    const char* id;
    const char* file;
  };
  const Case cases[] = {
      {"../../outside", "x", "______outside_x.json"}, {"sub/dir", "..", "sub_dir___.json"},
      {"a", "..\\..\\win", "a_______win.json"},       {".hidden", "1", "_hidden_1.json"},
      {"report.v2", "id:7", "report.v2_id_7.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(provider_->SaveDataViewInfoToFile(c.name, c.id, R"({"k":1})"), 0u);
    EXPECT_TRUE(fs::exists(log_dir_ / c.file));
  }
  size_t written = 0;
  for (const auto& entry : fs::recursive_directory_iterator(log_dir_)) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    ++written;
  }
  // Only files were written, one per case, and no directory was created.
  EXPECT_EQ(written, std::size(cases));
  EXPECT_FALSE(fs::exists(log_dir_.parent_path() / "outside_x.json"));
}

TEST_F(DataViewerProviderTest, SafeFileNamePartKeepsOrdinaryNames) {
  // Spaces, dashes, single dots, and non-ASCII letters are all kept.
  EXPECT_EQ(SafeFileNamePart("event-2026.12.01 Müller"), "event-2026.12.01 Müller");
  EXPECT_EQ(SafeFileNamePart("a..b"), "a__b");
  EXPECT_EQ(SafeFileNamePart(std::string(200, 'x')).size(), kMaxFileNamePartBytes);
  // A cut never splits a character.
  const std::string umlauts = SafeFileNamePart(std::string(95, 'x') + "üü");
  // 95 x plus two two-byte ü makes 99 bytes. The limit cuts inside the ü characters, so each one
  // is dropped whole rather than cut into a byte fragment.
  EXPECT_EQ(umlauts, std::string(95, 'x'));
}

TEST_F(DataViewerProviderTest, StopCancelsAPendingRequestAndFinishesManually) {
  ASSERT_EQ(Run(5, "getDetailsByFileId", FileId("f1")), 0u);
  // Stop cancels the pending content request and posts a manual stop carrying the stop call's id.
  provider_->StopDiagnostic(MakeStop("stop-call"), MakeStopEntry(5));
  EXPECT_EQ(accessor_.cancels(), std::vector<std::string>{"f1"});
  const std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["jsCallId"], "stop-call");
  EXPECT_EQ(posted[0]["stopType"], "manual");
  EXPECT_EQ(posted[0]["taskId"].asUInt64(), 5u);
  accessor_.DeliverContent("f1", R"({"a":1})");
  EXPECT_TRUE(TakePosted().empty());

  Json::Value extra;
  extra["pageSize"] = 10;
  ASSERT_EQ(Run(6, "getFilesList", extra), 0u);
  // A forced stop posts nothing at all, and the list answer that follows is dropped as well.
  provider_->StopDiagnostic(MakeStop("c", /*forced=*/true), MakeStopEntry(6));
  EXPECT_TRUE(TakePosted().empty());
  accessor_.DeliverFileList(accessor_.list_requests().back().request_id, {});
  EXPECT_TRUE(TakePosted().empty());
}

TEST_F(DataViewerProviderTest, NewEventAndRelease) {
  accessor_.DeliverNewEvent();
  std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  // A new event is pushed to the page without any task, so its call id is empty.
  EXPECT_EQ(posted[0]["msg_type"], "newEvent");
  EXPECT_EQ(posted[0]["jsCallId"], "");

  accessor_.Release();
  EXPECT_EQ(accessor_.delegate(), nullptr);
  Json::Value extra = FileId("f1");
  extra["pageSize"] = 10;
  for (const char* type :
       {"getProductTypes", "getFilesList", "getDetailsByFileId", "exportDataView"}) {
    // Once the accessor is released, every data task is refused with 106033.
    EXPECT_EQ(Run(20, type, extra), 106033u) << type;
  }
}

TEST_F(DataViewerProviderTest, InvalidStarts) {
  // Refused with 106032: an empty call id, a task type this provider does not serve, a missing id,
  // a numeric id, and an empty id. None of them asks for content.
  EXPECT_EQ(provider_->StartDiagnostic("", MakeTask(5, "getProductTypes")), 106032u);
  EXPECT_EQ(Run(5, "getPolicyData"), 106032u);
  EXPECT_EQ(Run(5, "getDetailsByFileId"), 106032u);  // no id
  Json::Value numeric;
  numeric["id"] = 3;
  EXPECT_EQ(Run(5, "exportDataView", numeric), 106032u);
  EXPECT_EQ(Run(5, "exportDataView", FileId("")), 106032u);
  EXPECT_TRUE(accessor_.content_requests().empty());
}

TEST_F(DataViewerProviderTest, ClearingHistoryForgetsFileNames) {
  LearnNames({{"f1", "first.json", 1, "chat"}});
  // Clearing history forgets the names learned from the list, so the cached view's name comes back
  // empty.
  framework_->ClearHistory();
  View(5, "f1", R"({"a":1})");
  ASSERT_EQ(Run(6, "getDetailsByFileId", FileId("f1")), 0u);
  EXPECT_EQ(TakePosted()[0]["payload"]["name"], "");
}

}  // namespace
}  // namespace diagnostic
