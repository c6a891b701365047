// The commands the framework answers itself, through korvo-diag bridge on real files and
// settings.
#include <json/json.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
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
  // Both start together and hold the home's stores; each changes them after the other did.
  const std::string local_data = R"("operation":1,"data":)";
  std::thread first([&] {
    Bridge({Command("LocalData", local_data + R"({"a":1})"), "!sleep 2000",
            Command("SetMemlogLevel", R"("memlogLevel":"dbg")")});
  });
  Bridge({"!sleep 1000", Command("LocalData", local_data + R"({"b":2})"),
          Command("SetAutosaveFile", R"("memlog_enable":true)")});
  first.join();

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
