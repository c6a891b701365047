// korvo-diag bridge against local HTTP and TLS servers: web-service tasks, certificate checks
// and the end-of-input wait for replies still owed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge_run.h"
#include "json_text.h"
#include "local_http_server.h"
#include "test_pki.h"
#include "test_servers.h"

namespace korvo_diag_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class WebServiceBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korvo-web-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    // Loopback servers are reached directly whatever the machine's proxy variables say.
    std::ofstream(home_ + "/settings.json") << R"({"proxy":{"mode":"direct"}})";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  void WritePhoneConfig(const std::string& origin) {
    std::ofstream(home_ + "/pt_app.json")
        << R"({"logined":true,"sipPhone":true,"phoneDomain":")" << origin << R"("})";
    std::ofstream(home_ + "/phone_access_key") << "pak-web\n";
    fs::permissions(home_ + "/phone_access_key", fs::perms::owner_read | fs::perms::owner_write);
  }

  static std::string StartTask(uint64_t id, const std::string& type, const std::string& url) {
    return R"({"functionName":"StartDiagnostic","jsCallId":"t)" + std::to_string(id) +
           R"(","params":{"context":{},"timeout":20000,"taskId":)" + std::to_string(id) +
           R"(,"taskType":")" + type + R"(","url":")" + url + R"("}})";
  }

  static std::vector<Json::Value> Data(const BridgeResult& result) {
    std::vector<Json::Value> data;
    for (const std::string& line : Lines(result.out)) {
      Json::Value value;
      EXPECT_TRUE(host::ParseJsonText(line, &value)) << line;
      data.push_back(value["data"]);
    }
    return data;
  }

  std::string home_;
};

constexpr char kPhoneCommand[] =
    R"({"functionName":"VisitHttp","jsCallId":"phone","params":{"context":{},"method":"get",)"
    R"("req_type":"getUserSipConf","url_param":"a=1"}})";

TEST_F(WebServiceBridgeTest, AnswerOwedAtTheEndOfInputIsWaitedFor) {
  host::linux_host::LocalHttpServer server(200, "{}");
  WritePhoneConfig(server.Origin());
  const BridgeResult result =
      RunBridge({"bridge", "--home", home_}, std::string(kPhoneCommand) + "\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<Json::Value> data = Data(result);
  ASSERT_EQ(data.size(), 1u) << result.out << result.err;
  EXPECT_EQ(data[0]["jsCallId"], "phone");
  EXPECT_EQ(data[0]["http_code"], 200);
}

TEST_F(WebServiceBridgeTest, ExportOwedAtTheEndOfInputIsWaitedFor) {
  const BridgeResult result =
      RunBridge({"bridge", "--home", home_},
                R"({"functionName":"ExportDiagnosticsData","jsCallId":"x","params":{"context":{},)"
                R"("json":"{\"advancedTest\":{}}"}})"
                "\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(home_ + "/logs")) {
    if (entry.is_regular_file()) written.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(written.size(), 1u);
  EXPECT_THAT(result.err, HasSubstr(written[0]));
}

TEST_F(WebServiceBridgeTest, GivingUpWithWorkStillRunningSaysSoAndFails) {
  host::linux_host::LocalHttpServer silent(200, "", /*silent=*/true);
  WritePhoneConfig(silent.Origin());
  const BridgeResult result =
      RunBridge({"bridge", "--home", home_, "--timeout", "1"}, std::string(kPhoneCommand) + "\n");
  EXPECT_FALSE(result.killed);
  EXPECT_EQ(result.exit_code, 3) << result.err;
  // The wait was held up by the phone test's request, which the server never answered.
  EXPECT_EQ(silent.Requests().size(), 1u);
  EXPECT_EQ(result.out, "");
}

TEST_F(WebServiceBridgeTest, WebServiceAndCertTasksReachThePage) {
  using host::linux_host::MakeIdentity;
  const host::linux_host::TestIdentity ca = MakeIdentity({"Bridge CA", {}, true, 3});
  const host::linux_host::TestIdentity leaf =
      MakeIdentity({"localhost", {"localhost"}, false, 4}, &ca);
  host::linux_host::TestWebServer plain;
  host::linux_host::TestWebServer tls(leaf, {&ca});
  const BridgeResult result = RunBridge({"bridge", "--home", home_},
                                        StartTask(1, "webservice", plain.Origin() + "/") + "\n" +
                                            StartTask(2, "cert", tls.Origin("localhost")) + "\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> web_messages;
  Json::Value cert_update;
  for (const Json::Value& data : Data(result)) {
    if (data["taskId"] == 1) web_messages.push_back(data["msg_type"].asString());
    if (data["taskId"] == 1 && data["msg_type"] == "update") {
      EXPECT_EQ(data["payload"]["http_code"], 200) << result.out;
    }
    if (data["taskId"] == 2 && data["msg_type"] == "update") cert_update = data["payload"];
  }
  EXPECT_EQ(web_messages, (std::vector<std::string>{"update", "stop"})) << result.out;
  const Json::Value& info = cert_update["cert_info"];
  EXPECT_EQ(info["CA_FingerPrint"], host::linux_host::FingerprintOf(ca.cert.get())) << result.out;
  EXPECT_EQ(info["DNS_Names"], "localhost");
  EXPECT_EQ(info["Request_Host"], "localhost");
  EXPECT_EQ(info["Verified"], false);
  EXPECT_EQ(cert_update["cert_pem"], host::linux_host::PemOf(leaf.cert.get()));
}

TEST_F(WebServiceBridgeTest, SslCertFileIsTrustedByVisitsAndCertificateChecksAlike) {
  using host::linux_host::MakeIdentity;
  const host::linux_host::TestIdentity ca = MakeIdentity({"Private CA", {}, true, 7});
  const host::linux_host::TestIdentity leaf =
      MakeIdentity({"localhost", {"localhost"}, false, 8}, &ca);
  host::linux_host::TestWebServer tls(leaf, {&ca});
  const std::string ca_file = home_ + "/private-ca.pem";
  std::ofstream(ca_file) << host::linux_host::PemOf(ca.cert.get());
  // The child inherits the variable; nothing else in this process reads it.
  setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
  const BridgeResult result = RunBridge(
      {"bridge", "--home", home_}, StartTask(1, "webservice", tls.Origin("localhost") + "/") +
                                       "\n" + StartTask(2, "cert", tls.Origin("localhost")) + "\n");
  unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  Json::Value visit;
  Json::Value check;
  for (const Json::Value& data : Data(result)) {
    if (data["taskId"] == 1 && data["msg_type"] != "stop") visit = data;
    if (data["taskId"] == 2 && data["msg_type"] != "stop") check = data;
  }
  EXPECT_EQ(visit["msg_type"], "update") << result.out;
  EXPECT_EQ(visit["payload"]["http_code"], 200) << result.out;
  EXPECT_EQ(visit["payload"]["failed_phase"], "");
  EXPECT_EQ(visit["payload"]["tls_version"], "TLSv1.3");
  EXPECT_EQ(check["payload"]["cert_info"]["Verified"], true) << result.out;
}

TEST_F(WebServiceBridgeTest, ThePhoneTestTrustsTheSameStoreAsVisits) {
  using host::linux_host::MakeIdentity;
  const host::linux_host::TestIdentity ca = MakeIdentity({"Phone CA", {}, true, 9});
  const host::linux_host::TestIdentity leaf =
      MakeIdentity({"localhost", {"localhost"}, false, 10}, &ca);
  host::linux_host::TestWebServer tls(leaf, {&ca});
  WritePhoneConfig(tls.Origin("localhost"));
  const std::string ca_file = home_ + "/phone-ca.pem";
  std::ofstream(ca_file) << host::linux_host::PemOf(ca.cert.get());
  const auto phone_answer = [&] {
    const BridgeResult result =
        RunBridge({"bridge", "--home", home_}, std::string(kPhoneCommand) + "\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::vector<Json::Value> data = Data(result);
    return data.size() == 1 ? data[0] : Json::Value();
  };
  const Json::Value untrusted = phone_answer();
  // The child inherits the variable; nothing else in this process reads it.
  setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
  const Json::Value trusted = phone_answer();
  unsetenv("SSL_CERT_FILE");
  // The server answers only "/", so a request that got through TLS is answered 404.
  EXPECT_EQ(trusted["jsCallId"], "phone");
  EXPECT_EQ(trusted["http_code"], 404) << trusted;
  EXPECT_EQ(untrusted["jsCallId"], "phone");
  EXPECT_NE(untrusted["http_code"], 404) << untrusted;
}

}  // namespace
}  // namespace korvo_diag_test
