#include "system/event_data_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "korvotask/korvo_task.h"
#include "temp_home.h"
#include "virtual_task_scheduler.h"

namespace host::linux_host {
namespace {

class RecordingDelegate : public ns_korvo_telemetry::IEventDataAccessorDelegate {
 public:
  void notifyNewEvent() override { ++new_events; }
  void onGetFileContent(const ns_korvo_telemetry::FileContentRequest& request,
                        const ns_korvo_telemetry::FileContentResult& result) override {
    contents.push_back(request.fileId + "=" + result.content + "#" +
                       std::to_string(result.errorCode));
  }
  void onGetEventList(const ns_korvo_telemetry::EventListResult& result) override {
    lists.push_back(result);
  }
  void onAccessorReleased() override { ++releases; }

  int new_events = 0;
  int releases = 0;
  std::vector<std::string> contents;
  std::vector<ns_korvo_telemetry::EventListResult> lists;
};

class EventDataFolderTest : public ::testing::Test {
 protected:
  EventDataFolderTest() {
    host::InstallTaskScheduler(&scheduler_);
    Write("chat/a.json", R"({"a":1})");
    Write("chat/b.json", R"({"b":2})");
    Write("meeting/c.json", R"({"c":3})");
    SetTime("chat/a.json", 300);
    SetTime("chat/b.json", 100);
    SetTime("meeting/c.json", 200);
    folder_ = std::make_unique<EventDataFolder>(
        home_.path(),
        [this](int fd, std::function<void()> on_readable) {
          watched_fd_ = fd;
          on_readable_ = std::move(on_readable);
        },
        [this](int fd) { unwatched_fd_ = fd; });
    folder_->SetDelegate(&delegate_);
  }
  ~EventDataFolderTest() override {
    folder_.reset();
    host::InstallTaskScheduler(nullptr);
  }

  void Write(const std::string& relative, const std::string& text) {
    const std::filesystem::path path = std::filesystem::path(home_.path()) / "telemetry" / relative;
    std::filesystem::create_directories(path.parent_path());
    home_.Write("telemetry/" + relative, text);
  }
  void SetTime(const std::string& relative, int seconds_ago) {
    const auto path = std::filesystem::path(home_.path()) / "telemetry" / relative;
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
  }
  std::vector<ns_korvo_telemetry::EventFileEntry> List(int32_t page, int32_t size,
                                                       const std::string& type) {
    std::string request_id;
    folder_->RequestFileList(&request_id, page, size, type);
    EXPECT_FALSE(request_id.empty());
    EXPECT_TRUE(delegate_.lists.empty()) << "answered inside the request";
    scheduler_.RunUntilIdle();
    if (delegate_.lists.size() != 1) return {};
    EXPECT_EQ(delegate_.lists[0].requestId, request_id);
    std::vector<ns_korvo_telemetry::EventFileEntry> entries = delegate_.lists[0].entries;
    delegate_.lists.clear();
    return entries;
  }
  std::vector<std::string> ListIds(int32_t page, int32_t size, const std::string& type) {
    std::vector<std::string> ids;
    for (const auto& entry : List(page, size, type)) ids.push_back(entry.id);
    return ids;
  }

  TempHome home_;
  host::testing::VirtualTaskScheduler scheduler_;
  RecordingDelegate delegate_;
  std::unique_ptr<EventDataFolder> folder_;
  int watched_fd_ = -1;
  int unwatched_fd_ = -1;
  std::function<void()> on_readable_;
};

TEST_F(EventDataFolderTest, ProductTypesAndPagedListsNewestFirst) {
  std::vector<std::string> types;
  folder_->GetProductTypes(&types);
  EXPECT_EQ(types, (std::vector<std::string>{"chat", "meeting"}));
  EXPECT_EQ(ListIds(1, 10, ""),
            (std::vector<std::string>{"chat/b.json", "meeting/c.json", "chat/a.json"}));
  EXPECT_EQ(ListIds(2, 2, ""), std::vector<std::string>{"chat/a.json"});
  EXPECT_EQ(ListIds(1, 10, "chat"), (std::vector<std::string>{"chat/b.json", "chat/a.json"}));

  std::string refused = "x";
  folder_->RequestFileList(&refused, 1, 10, "../etc");
  EXPECT_TRUE(refused.empty());
  folder_->RequestFileList(&refused, 1, 0, "");
  EXPECT_TRUE(refused.empty());
}

TEST_F(EventDataFolderTest, ContentArrivesLaterAndCancelledOnesDoNot) {
  folder_->RequestFileContent("chat/a.json");
  folder_->RequestFileContent("meeting/c.json");
  folder_->CancelFileContent("meeting/c.json");
  folder_->RequestFileContent("../outside.json");
  folder_->RequestFileContent("chat/missing.json");
  EXPECT_TRUE(delegate_.contents.empty());
  scheduler_.RunUntilIdle();
  EXPECT_EQ(delegate_.contents,
            (std::vector<std::string>{R"(chat/a.json={"a":1}#0)", "../outside.json=#2",
                                      "chat/missing.json=#2"}));
}

TEST_F(EventDataFolderTest, TimesAreTheWholeSecondsStatShows) {
  const struct {
    time_t seconds;
    long nanoseconds;  // the type timespec uses
  } cases[] = {{1704067201, 0}, {1704067200, 999999999}, {1, 0}, {2000000000, 1}};
  const std::string path = home_.path() + "/telemetry/exact/t.json";
  Write("exact/t.json", "{}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const timespec times[2] = {{c.seconds, c.nanoseconds}, {c.seconds, c.nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const auto entries = List(1, 10, "exact");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].time, static_cast<uint64_t>(c.seconds));
  }
}

TEST_F(EventDataFolderTest, OnlyVisibleJsonFilesOfVisibleFoldersAreShown) {
  Write(".hidden/x.json", "{}");
  Write("chat/notes.txt", "{}");
  Write("chat/.tmp.json", "{}");
  Write("chat/.json", "{}");
  std::filesystem::create_directories(home_.path() + "/telemetry/chat/folder.json");
  on_readable_();
  EXPECT_EQ(delegate_.new_events, 0) << "a writer's temporary file is no new event";

  std::vector<std::string> types;
  folder_->GetProductTypes(&types);
  EXPECT_EQ(types, (std::vector<std::string>{"chat", "meeting"}));
  EXPECT_EQ(ListIds(1, 10, ""),
            (std::vector<std::string>{"chat/b.json", "meeting/c.json", "chat/a.json"}));
  std::string refused = "x";
  folder_->RequestFileList(&refused, 1, 10, ".hidden");
  EXPECT_TRUE(refused.empty());

  for (const char* id : {"chat/notes.txt", "chat/.tmp.json", ".hidden/x.json"}) {
    folder_->RequestFileContent(id);
  }
  scheduler_.RunUntilIdle();
  EXPECT_EQ(delegate_.contents, (std::vector<std::string>{"chat/notes.txt=#2", "chat/.tmp.json=#2",
                                                          ".hidden/x.json=#2"}));

  std::filesystem::rename(home_.path() + "/telemetry/chat/.tmp.json",
                          home_.path() + "/telemetry/chat/d.json");
  on_readable_();
  EXPECT_EQ(delegate_.new_events, 1);
}

TEST_F(EventDataFolderTest, AFolderThatAppearsLaterIsWatchedAndNeverCreatedHere) {
  TempHome empty;
  std::function<void()> on_readable;
  EventDataFolder later(
      empty.path(), [&](int, std::function<void()> fn) { on_readable = fn; }, [](int) {});
  later.SetDelegate(&delegate_);
  EXPECT_FALSE(std::filesystem::exists(later.folder()));
  ASSERT_TRUE(on_readable != nullptr);

  std::filesystem::create_directory(later.folder());
  on_readable();
  std::filesystem::create_directory(later.folder() + "/chat");
  on_readable();
  EXPECT_EQ(delegate_.new_events, 0);
  empty.Write("telemetry/chat/a.json", "{}");
  on_readable();
  EXPECT_EQ(delegate_.new_events, 1);
  later.SetDelegate(nullptr);
}

TEST_F(EventDataFolderTest, NewFilesAreAnnouncedAndTheDelegateHearsOfTheEnd) {
  ASSERT_GE(watched_fd_, 0);
  Write("chat/d.json", "{}");
  on_readable_();
  EXPECT_EQ(delegate_.new_events, 1);
  Write("support/e.json", "{}");  // a new product folder, then a file in it
  on_readable_();
  Write("support/f.json", "{}");
  on_readable_();
  EXPECT_EQ(delegate_.new_events, 2);

  folder_->RequestFileContent("chat/a.json");
  folder_.reset();
  EXPECT_EQ(unwatched_fd_, watched_fd_);
  EXPECT_EQ(delegate_.releases, 1);
  scheduler_.RunUntilIdle();
  EXPECT_TRUE(delegate_.contents.empty());
}

}  // namespace
}  // namespace host::linux_host
