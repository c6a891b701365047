// The payloads the network provider makes from the library's records, adapter lists and the
// web service's results.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "json_text.h"
#include "messages/network_reports.h"
#include "providers/network_report_builder.h"

namespace diagnostic {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value json;
  EXPECT_TRUE(host::ParseJsonText(text, &json)) << text;
  return json;
}

TEST(NetworkReportsTest, RecordPayloadsWriteEveryKeyWithDefaultsForAbsentFields) {
  PacketSniffResult bare;
  bare.state = kSniffStateResult;
  struct Case {
    const char* name;
    Json::Value payload;
    const char* expected;
  } cases[] = {
      {"ping", MakePingReplyPayload(bare),
       R"({"des":"","ip":"","is_dest":false,"rtt":0.0,"status":0,"ttl":0})"},
      {"tr", MakeRouteHopPayload(bare),
       R"({"des":"","index":0,"ip":"","is_dest":false,"rtt":0.0,"status":0})"},
      {"mtr", MakeMtrHopPayload(bare),
       R"({"avg_rtt":0.0,"best_rtt":0.0,"des":"","index":0,"ip_list":null,"is_dest":false,)"
       R"("j_last":0.0,"j_wst":0.0,"lose":0.0,"send":0,"status":0,"std_dev":0.0,"wst_rtt":0.0})"},
      {"multiPing", MakeMultiPingPayload(bare),
       R"({"average":0.0,"maximum":0.0,"minimum":0.0,"packageLost":0.0,"packageReceived":0,)"
       R"("packetSend":0})"},
      {"start", MakeSnifferStartPayload(bare),
       R"({"local_info":{"device_name":"","ip":"","ip_type":0},)"
       R"("remote_info":{"domain":"","ip":"","ip_type":0}})"},
      {"error", MakeSnifferErrorPayload(bare),
       R"({"code":0,"curl_err_code":0,"curl_err_msg":"","des":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.payload, Parse(c.expected));
  }
}

TEST(NetworkReportsTest, RecordPayloadsCopyPresentFields) {
  PacketSniffResult hop;
  hop.is_destination = true;
  hop.rtt = 12.5;
  hop.description = "ok";
  hop.status = 3000000000u;
  hop.index = 7;
  hop.best_rtt = 10;
  hop.worst_rtt = 15;
  hop.last_jitter = 1;
  hop.worst_jitter = 2;
  hop.std_dev = 0.5;
  hop.ip_list = std::vector<std::string>{"192.0.2.1", "192.0.2.2"};
  hop.ip = "192.0.2.1";
  hop.sent = 10;
  hop.lost = 20;
  EXPECT_EQ(MakeMtrHopPayload(hop),
            Parse(R"({"avg_rtt":12.5,"best_rtt":10.0,"des":"ok","index":7,)"
                  R"("ip_list":["192.0.2.1","192.0.2.2"],"is_dest":true,"j_last":1.0,)"
                  R"("j_wst":2.0,"lose":20.0,"send":10,"status":3000000000,"std_dev":0.5,)"
                  R"("wst_rtt":15.0})"));
  EXPECT_EQ(MakePingReplyPayload(hop)["ttl"].asInt(), 7);
  EXPECT_EQ(MakePingReplyPayload(hop)["ip"].asString(), "192.0.2.1");

  PacketSniffResult error;
  error.error_code = 28;
  error.description = "D";
  EXPECT_EQ(MakeSnifferErrorPayload(error),
            Parse(R"({"code":28,"curl_err_code":28,"curl_err_msg":"D","des":"D"})"));

  PacketSniffResult start;
  start.local_end = SniffLocalEnd{"198.51.100.2", 4, std::nullopt};
  start.remote_end = SniffRemoteEnd{"2001:db8::1", 6, std::string("a.test")};
  EXPECT_EQ(MakeSnifferStartPayload(start),
            Parse(R"({"local_info":{"device_name":"","ip":"198.51.100.2","ip_type":4},)"
                  R"("remote_info":{"domain":"a.test","ip":"2001:db8::1","ip_type":6}})"));
}

TEST(NetworkReportsTest, EmptyAdapterListsAreNull) {
  EXPECT_EQ(MakeNetworkInfoPayload(NetworkInfoResult()), Parse(R"({"adapter_list":null})"));
  NetworkInfoResult info;
  info.adapters.push_back({false, "lo", "", {"127.0.0.1"}, {}});
  info.adapters.push_back({true, "eth0", "aa:bb", {}, {"fe80::1"}});
  EXPECT_EQ(MakeNetworkInfoPayload(info),
            Parse(R"({"adapter_list":[)"
                  R"({"ipv4_address":["127.0.0.1"],"ipv6_address":null,"is_activate":false,)"
                  R"("mac_address":"","name":"lo"},)"
                  R"({"ipv4_address":null,"ipv6_address":["fe80::1"],"is_activate":true,)"
                  R"("mac_address":"aa:bb","name":"eth0"}]})"));
}

TEST(NetworkReportsTest, WebServiceResultLosesItsCallIdAndGetsUnderscoreCertKeys) {
  Json::Value result = Parse(
      R"({"st_js_call_id":"https://c.test","curl_err_code":0,"http_code":200,"cert_pem":"P",)"
      R"("cert_info":{"CA FingerPrint":"F","DNS Names":"N","Request Host":"H","Issuer":"I"}})");
  RewriteWebServiceResult(result);
  EXPECT_EQ(result, Parse(R"({"curl_err_code":0,"http_code":200,"cert_pem":"P",)"
                          R"("cert_info":{"CA_FingerPrint":"F","DNS_Names":"N",)"
                          R"("Request_Host":"H","Issuer":"I"}})"));

  Json::Value plain = Parse(R"({"st_js_call_id":"u","cert_info":"text","DNS Names":"x"})");
  RewriteWebServiceResult(plain);
  EXPECT_EQ(plain, Parse(R"({"cert_info":"text","DNS Names":"x"})"));
}

// Fixed words get their key beside them, the words themselves stay; other words get none.
TEST(NetworkReportsTest, FixedWordsCarryTheirReasonKey) {
  auto record = [](const char* description, uint32_t error_code) {
    PacketSniffResult result;
    result.state = error_code != 0 ? kSniffStateError : kSniffStateResult;
    if (description != nullptr) result.description = description;
    result.error_code = error_code;
    return result;
  };
  struct Case {
    Json::Value payload;
    const char* reason;  // null: no "reason" member
    const char* words;
  } cases[] = {
      {MakePingReplyPayload(record("no reply", 0)), "no_reply", "no reply"},
      {MakeRouteHopPayload(record("network unreachable", 0)), "network_unreachable",
       "network unreachable"},
      {MakeRouteHopPayload(record("Network is unreachable", 0)), "network_unreachable",
       "Network is unreachable"},
      {MakeMtrHopPayload(record("administratively prohibited", 0)), "administratively_prohibited",
       "administratively prohibited"},
      {MakePingReplyPayload(record("Network unreachable", 0)), nullptr, "Network unreachable"},
      {MakePingReplyPayload(record(nullptr, 0)), nullptr, ""},
      {MakeSnifferErrorPayload(record("Name or service not known", 1)), nullptr,
       "Name or service not known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.toStyledString());
    EXPECT_EQ(c.payload["des"], c.words);
    if (c.reason != nullptr) {
      EXPECT_EQ(c.payload["reason"], c.reason);
    } else {
      EXPECT_FALSE(c.payload.isMember("reason"));
    }
  }

  Json::Value failed =
      Parse(R"({"curl_err_code":0,"curl_err_msg":"the server presented no readable certificate",)"
            R"("cert_info":{"Verify Error":"certificate has expired"}})");
  RewriteWebServiceResult(failed);
  EXPECT_EQ(failed["reason"], "no_readable_certificate");
  EXPECT_EQ(failed["curl_err_msg"], "the server presented no readable certificate");
  EXPECT_EQ(failed["cert_info"]["Verify Reason"], "certificate_has_expired");
  // libcurl's own words and the trust store's are not fixed: no key, nothing added.
  const char* odd_text =
      R"({"curl_err_code":7,"curl_err_msg":"Failed to connect to 127.0.0.1 port 9",)"
      R"("cert_info":{"Verify Error":"SSL_CERT_FILE /x cannot be read"}})";
  Json::Value odd = Parse(odd_text);
  RewriteWebServiceResult(odd);
  EXPECT_EQ(odd, Parse(odd_text));
}

TEST(NetworkReportsTest, TaskParametersKeepDefaultsAndRejectWrongTypes) {
  NetworkSnifferDiagInfo defaults;
  ASSERT_TRUE(defaults.DeformatJson(Parse(R"({"url":"a.test"})")));
  EXPECT_EQ(defaults.consist_time, 60);
  EXPECT_EQ(defaults.ip_type, 0);
  EXPECT_FALSE(defaults.cares);
  for (const char* bad : {R"({"consist_time":1.5})", R"({"ip_type":"4"})", R"({"cares":0})"}) {
    SCOPED_TRACE(bad);
    NetworkSnifferDiagInfo info;
    EXPECT_FALSE(info.DeformatJson(Parse(bad)));
  }
  QueryNetworkInfo query;
  EXPECT_TRUE(query.DeformatJson(Parse(R"({"ip_type":4})")));
  EXPECT_EQ(query.ip_type, 4);
  EXPECT_FALSE(QueryNetworkInfo().DeformatJson(Parse(R"({"ip_type":true})")));
}

}  // namespace
}  // namespace diagnostic
