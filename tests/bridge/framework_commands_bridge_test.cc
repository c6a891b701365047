// The commands the framework answers itself, through korvo-diag bridge on real files and
// settings.
#include <fcntl.h>
#include <json/json.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge_run.h"
#include "json_text.h"
#include "local_http_server.h"

namespace korvo_diag_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The lock the stores take around a change: an exclusive flock on their folder.
class StoreLock {
 public:
  explicit StoreLock(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // Blocks until the lock is ours.
  bool Take() { return fd_ >= 0 && flock(fd_, LOCK_EX) == 0; }
  void Release() { flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

// Whether /proc/locks shows `pid` blocked on a flock of inode `inode`, a line such as
// "2: -> FLOCK  ADVISORY  WRITE 4711 00:2a:1234 0 EOF".
bool WaitingForLock(pid_t pid, ino_t inode) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string id, arrow, kind, advisory, mode, owner, file;
    words >> id >> arrow >> kind >> advisory >> mode >> owner >> file;
    const size_t colon = file.rfind(':');
    if (arrow == "->" && kind == "FLOCK" && owner == std::to_string(pid) &&
        colon != std::string::npos && file.substr(colon + 1) == std::to_string(inode)) {
      return true;
    }
  }
  return false;
}

class FrameworkCommandsBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korvo-cmds-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  static std::string Command(const std::string& function, const std::string& params,
                             const std::string& call_id = "c") {
    return R"({"functionName":")" + function + R"(","jsCallId":")" + call_id +
           R"(","params":{"context":{})" + (params.empty() ? "" : "," + params) + "}}";
  }

  BridgeResult Bridge(const std::vector<std::string>& lines) {
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    BridgeResult result = RunBridge({"bridge", "--home", home_}, input);
    EXPECT_FALSE(result.killed);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result;
  }

  // The "data" of each stdout line.
  static std::vector<Json::Value> Data(const BridgeResult& result) {
    std::vector<Json::Value> data;
    for (const std::string& line : Lines(result.out)) {
      Json::Value value;
      EXPECT_TRUE(host::ParseJsonText(line, &value)) << line;
      data.push_back(value["data"]);
    }
    return data;
  }

  // The files below the log folder whose names start with `prefix`.
  std::vector<fs::path> LogFiles(const std::string& prefix) const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(home_ + "/logs", error)) {
      if (entry.is_regular_file() && entry.path().filename().string().rfind(prefix, 0) == 0) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static void Send(const BridgeProcess& process, const std::vector<std::string>& lines) {
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    EXPECT_EQ(write(process.in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  }

  // True once `pid` waits for a lock on the home folder; false after 30 s.
  bool WaitsForLock(pid_t pid) const {
    struct stat folder {};
    if (stat(home_.c_str(), &folder) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!WaitingForLock(pid, folder.st_ino)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Lets go of `lock` and takes it back once `file` exists: whoever saved it has finished.
  // False after 30 s, with the lock held.
  static bool RetakeOnceSaved(StoreLock* lock, const std::string& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      lock->Release();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (!lock->Take()) return false;
      if (fs::exists(file)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
  }

  std::string home_;
};

TEST_F(FrameworkCommandsBridgeTest, BasicInfoShowsTheLevelJustSet) {
  const BridgeResult result = Bridge({Command("GetBasicInfo", "", "b1"),
                                      Command("SetMemlogLevel", R"("memlogLevel":"dbg")"),
                                      Command("GetBasicInfo", "", "b2")});
  const std::vector<Json::Value> data = Data(result);
  ASSERT_EQ(data.size(), 2u) << result.out << result.err;
  EXPECT_EQ(data[0]["jsCallId"], "b1");
  EXPECT_EQ(data[0]["payload"]["clientVer"], "6.4.3.63669");
  EXPECT_EQ(data[0]["payload"]["isRelease"], true);
  EXPECT_NE(data[0]["payload"]["memlogLevel"], "dbg");
  EXPECT_EQ(data[1]["jsCallId"], "b2");
  EXPECT_EQ(data[1]["payload"]["memlogLevel"], "dbg");
}

TEST_F(FrameworkCommandsBridgeTest, TwoProcessesOnOneHomeKeepEachOthersChanges) {
  // Both load the home's stores at start; the lock the test holds lets the first change them
  // before the second, which must build on what the first saved, not on what it loaded.
  const std::string local_data = R"("operation":1,"data":)";
  StoreLock lock(home_);
  ASSERT_TRUE(lock.Take());
  const BridgeProcess first = SpawnBridge({"bridge", "--home", home_});
  const BridgeProcess second = SpawnBridge({"bridge", "--home", home_});
  ASSERT_GE(first.pid, 0);
  ASSERT_GE(second.pid, 0);

  Send(first, {Command("LocalData", local_data + R"({"a":1})"),
               Command("SetMemlogLevel", R"("memlogLevel":"dbg")")});
  EXPECT_TRUE(WaitsForLock(first.pid)) << "the store changed without waiting for its lock";
  EXPECT_FALSE(fs::exists(home_ + "/policies.json"));
  EXPECT_TRUE(RetakeOnceSaved(&lock, home_ + "/policies.json"));
  Send(second, {Command("LocalData", local_data + R"({"b":2})"),
                Command("SetAutosaveFile", R"("memlog_enable":true)")});
  EXPECT_TRUE(WaitsForLock(second.pid)) << "the store changed without waiting for its lock";
  lock.Release();
  for (const BridgeProcess& process : {first, second}) {
    const BridgeResult result = FinishBridge(process, "");
    EXPECT_FALSE(result.killed);
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }

  const std::vector<Json::Value> data =
      Data(Bridge({Command("LocalData", R"("operation":0)", "r"), Command("GetBasicInfo", "")}));
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0]["payload"]["a"], 1);
  EXPECT_EQ(data[0]["payload"]["b"], 2);
  EXPECT_EQ(data[1]["payload"]["memlogLevel"], "dbg");
  EXPECT_EQ(data[1]["payload"]["memlog_enable"], true);
}

TEST_F(FrameworkCommandsBridgeTest, AutosaveSwitchSurvivesARestart) {
  Bridge({Command("SetAutosaveFile", R"("memlog_enable":true)")});
  const std::vector<Json::Value> data = Data(Bridge({Command("GetBasicInfo", "")}));
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0]["payload"]["memlog_enable"], true);
  EXPECT_FALSE(LogFiles("korvo_memlog_autosave").empty());
}

TEST_F(FrameworkCommandsBridgeTest, TpStatSwitchComesBackAsSettingChange) {
  const std::vector<Json::Value> data =
      Data(Bridge({Command("SetAutosaveFile", R"("tpStat_enable":true)")}));
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0]["msg_type"], "settingChange");
  EXPECT_EQ(data[0]["tpStat_enable"], true);
  EXPECT_EQ(data[0]["jsCallId"], "");
}

TEST_F(FrameworkCommandsBridgeTest, HistoryLastsOneRunAndClearHistoryEmptiesIt) {
  const std::string put = Command("History", R"("operation":1,"data":{"url":"a.test"})");
  const std::string get = Command("History", R"("operation":0)", "get");
  std::vector<Json::Value> data = Data(Bridge({put, get, "!clearHistory", get}));
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[1]["payload"]["url"], "a.test");
  EXPECT_EQ(data[2]["payload"], Json::Value(Json::objectValue));

  data = Data(Bridge({put}));
  data = Data(Bridge({get}));
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0]["payload"], Json::Value(Json::objectValue));
}

TEST_F(FrameworkCommandsBridgeTest, ExportedDataIsByteIdenticalToTheJsonText) {
  const std::string json =
      R"({"advancedTest":{},"pingTest":{"host":"h\u00e9 \u20ac \ud83d\ude00"},"raw":"hé € 😀"})";
  Json::Value params(Json::objectValue);
  params["context"] = Json::Value(Json::objectValue);
  params["json"] = json;
  Json::Value command(Json::objectValue);
  command["functionName"] = "ExportDiagnosticsData";
  command["jsCallId"] = "x";
  command["params"] = params;
  const BridgeResult result = Bridge({host::WriteCompactJson(command), "!sleep 1000"});
  EXPECT_TRUE(Data(result).empty()) << result.out;
  const std::vector<fs::path> files = LogFiles("diagnostic_data_");
  ASSERT_EQ(files.size(), 1u) << result.err;
  EXPECT_EQ(Read(files[0]), json);
  EXPECT_THAT(result.err, HasSubstr(files[0].filename().string()));
}

TEST_F(FrameworkCommandsBridgeTest, MemoryLogExportWritesDumpAndProcessList) {
  const BridgeResult result = Bridge({Command("ExportMemoryLog", "")});
  EXPECT_TRUE(Data(result).empty()) << result.out;
  const std::vector<fs::path> dumps = LogFiles("korvo_memlog_");
  ASSERT_EQ(dumps.size(), 1u) << result.err;
  EXPECT_THAT(Read(dumps[0]), HasSubstr("ExportMemoryLog"));
  const std::string list = Read(dumps[0].parent_path() / "process_list.txt");
  EXPECT_EQ(list.rfind("processNameList:", 0), 0u);
  EXPECT_EQ(list.back(), '\n');
  EXPECT_THAT(list, HasSubstr("korvo-diag"));
  EXPECT_THAT(result.err, HasSubstr(dumps[0].parent_path().filename().string()));
}

TEST_F(FrameworkCommandsBridgeTest, PhoneTestGoesToTheServerWithTheSecretKeptOut) {
  const std::string key = "pak-bridge-0123";
  for (const int status : {200, 401}) {
    SCOPED_TRACE(status);
    host::linux_host::LocalHttpServer server(status, "{\"echo\":\"" + key + "\"}");
    std::ofstream(home_ + "/pt_app.json")
        << R"({"logined":true,"sipPhone":true,"phoneDomain":")" << server.Origin() << R"("})";
    std::ofstream(home_ + "/phone_access_key") << key << "\n";
    fs::permissions(home_ + "/phone_access_key", fs::perms::owner_read | fs::perms::owner_write);

    const BridgeResult result =
        Bridge({Command("VisitHttp",
                        R"("method":"get","req_type":"getUserSipConf","url_param":"from=netDiag")",
                        "phone"),
                "!sleep 1000"});
    const std::vector<Json::Value> data = Data(result);
    ASSERT_EQ(data.size(), 1u) << result.out << result.err;
    EXPECT_EQ(data[0]["jsCallId"], "phone");
    EXPECT_EQ(data[0]["code"], status == 200 ? 0 : 106030);
    EXPECT_EQ(data[0]["http_code"], status);
    EXPECT_EQ(data[0]["req_type"], "getUserSipConf");
    EXPECT_EQ(data[0]["http_resp"], R"({"echo":"***"})");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_THAT(server.Requests()[0],
                HasSubstr("GET /api/v2/pbx/webRTC/pb/getUserSipConf?from=netDiag HTTP/1.1"));
    EXPECT_THAT(server.Requests()[0], HasSubstr("Authorization: Bearer " + key));
    EXPECT_EQ(result.out.find(key), std::string::npos);
    EXPECT_EQ(result.err.find(key), std::string::npos);
  }
}

TEST_F(FrameworkCommandsBridgeTest, LifecycleDataListsTheHostsOwnRequests) {
  host::linux_host::LocalHttpServer server(200, "{}");
  std::ofstream(home_ + "/pt_app.json")
      << R"({"logined":true,"sipPhone":true,"phoneDomain":")" << server.Origin() << R"("})";
  std::ofstream(home_ + "/phone_access_key") << "pak-life\n";
  fs::permissions(home_ + "/phone_access_key", fs::perms::owner_read | fs::perms::owner_write);
  const BridgeResult result =
      Bridge({Command("VisitHttp",
                      R"("method":"get","req_type":"getUserSipConf","url_param":"a=1")", "phone"),
              "!sleep 1000",
              Command("StartDiagnostic", R"("taskId":7,"taskType":"getLifecycleData")", "life"),
              "!sleep 500", "!quit"});
  ASSERT_EQ(server.Requests().size(), 1u) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("/api/v2/pbx/webRTC/pb/getUserSipConf?a=1"));
}

TEST_F(FrameworkCommandsBridgeTest, HostNotificationsReachThePage) {
  const std::vector<Json::Value> data =
      Data(Bridge({"!notifyTestCert https://cert.test", "!notifyTestMeeting", "!notifyPTLogined",
                   "!notifyOpenDataViewerTab"}));
  ASSERT_EQ(data.size(), 4u);
  EXPECT_EQ(data[0]["msg_type"], "testCert");
  EXPECT_EQ(data[0]["url"], "https://cert.test");
  EXPECT_EQ(data[1]["msg_type"], "testMeeting");
  EXPECT_EQ(data[2]["msg_type"], "PTLogined");
  EXPECT_EQ(data[3]["msg_type"], "dataViewer");
  for (const Json::Value& message : data) EXPECT_EQ(message["jsCallId"], "");
}

}  // namespace
}  // namespace korvo_diag_test
