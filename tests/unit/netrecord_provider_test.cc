#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data_provider_fixture.h"
#include "diagnostic_task_types.h"
#include "interface_module_double.h"
#include "net_event_record_double.h"
#include "providers/diagnostic_netrecord_provider.h"

namespace diagnostic {
namespace {

class NetRecordProviderTest : public DataProviderTest {
 protected:
  NetRecordProviderTest() {
    host_.message_queue().RegisterModule(&knet_);
    CreateFramework();
    provider_ = std::make_shared<CNetRecordProvider>(framework_, kProviderNetRecord);
  }

  void ConnectRecords() {
    knet_.SetInterface(kNet::kNetEventRecordClassId,
                       static_cast<kNet::INetEventRecordAPI*>(&records_));
  }

  uint32_t Run(uint64_t task_id, const std::string& type, const std::string& file_name = "") {
    Json::Value extra;
    if (!file_name.empty()) extra["context"]["fileName"] = file_name;
    auto task = MakeTask(task_id, type, extra);
    const uint32_t code = provider_->StartDiagnostic(kCallId, task);
    if (code == 0) provider_->PostStartSuccess(kCallId, task);
    return code;
  }

  // The first message of an answer, after checking that the finished message follows it.
  Json::Value TakeAnswer() {
    const std::vector<Json::Value> posted = TakePosted();
    if (posted.size() != 2) {
      ADD_FAILURE() << "expected answer and finished messages, got " << posted.size();
      return Json::Value();
    }
    EXPECT_EQ(posted[1]["msg_type"], "stop");
    return posted[0];
  }

  host::testing::InterfaceModuleDouble knet_{kNet::kNetModuleId};
  host::testing::NetEventRecordDouble records_;
  std::shared_ptr<CNetRecordProvider> provider_;
};

TEST_F(NetRecordProviderTest, FileListInTheModulesOrderAndEmptyWithoutIt) {
  ASSERT_EQ(Run(3, "recordFileList"), 0u);
  Json::Value answer = TakeAnswer();
  EXPECT_EQ(answer["msg_type"], "record_file_list");
  EXPECT_EQ(answer["payload"],
            Parse(R"({"title":"Korvo client web request records","fileList":[]})"));

  ConnectRecords();
  records_.file_names = {"run-2.rec", "run-1.rec"};
  ASSERT_EQ(Run(4, "recordFileList"), 0u);
  EXPECT_EQ(TakeAnswer()["payload"]["fileList"], Parse(R"(["run-2.rec","run-1.rec"])"));
}

TEST_F(NetRecordProviderTest, ContentWithoutTheInterfaceKeepsEveryInitialValue) {
  ASSERT_EQ(Run(3, "recordFileContent", "run-1.rec"), 0u);
  const Json::Value answer = TakeAnswer();
  EXPECT_EQ(answer["msg_type"], "record_file_content");
  EXPECT_EQ(answer["payload"], Parse(R"({"fileName":"run-1.rec","fileContent":{
      "General Information":{"libcurl version":"NA","local address":"0.0.0.0",
                             "proxy configuration":"NA"},
      "Non Complete Requests":[],
      "Websocket Status":[],
      "Statistics":{"cancel request":"0","hang time":"0","high priority request":"0",
                    "low priority request":"0","over time request":"0","rate limit time":"0",
                    "total request":"0"}}})"));
}

TEST_F(NetRecordProviderTest, ContentCarriesTheRecordAsItIs) {
  ConnectRecords();
  kNet::NetEventRecord& record = records_.records["run-1.rec"];
  record.libcurlVersion = "7.88.1";
  record.proxyConfiguration = "direct";
  record.localAddress = "192.168.1.20";
  record.nonCompleteRequests = {{"https://a.example/x", "pending", "GET"}};
  record.webSocketConnections = {{"wss://b.example", "10:00:01", "10:05:00"}};
  record.totalRequest = "42";
  record.hangTime = "3";

  ASSERT_EQ(Run(3, "recordFileContent", "run-1.rec"), 0u);
  const Json::Value content = TakeAnswer()["payload"]["fileContent"];
  EXPECT_EQ(content["General Information"]["libcurl version"], "7.88.1");
  EXPECT_EQ(content["General Information"]["local address"], "192.168.1.20");
  EXPECT_EQ(content["Non Complete Requests"],
            Parse(R"([{"status":"pending","request type":"GET","url":"https://a.example/x"}])"));
  EXPECT_EQ(content["Websocket Status"],
            Parse(R"([{"connect time":"10:00:01","disConnect time":"10:05:00",)"
                  R"("websocket url":"wss://b.example"}])"));
  EXPECT_EQ(content["Statistics"]["total request"], "42");
  EXPECT_EQ(content["Statistics"]["hang time"], "3");
  EXPECT_EQ(records_.loaded, std::vector<std::string>{"run-1.rec"});
}

TEST_F(NetRecordProviderTest, Refusals) {
  ConnectRecords();
  records_.records["broken.rec"].libcurlVersion.clear();
  EXPECT_EQ(Run(3, "recordFileContent", "broken.rec"), 106032u);
  EXPECT_EQ(Run(4, "recordFileContent"), 106032u);  // no file name
  EXPECT_EQ(provider_->StartDiagnostic("", MakeTask(5, "recordFileList")), 106032u);
  EXPECT_EQ(provider_->StartDiagnostic(kCallId, MakeTask(5, "getFeatureList")), 106032u);
  EXPECT_TRUE(TakePosted().empty());
}

}  // namespace
}  // namespace diagnostic
