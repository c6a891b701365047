// The messages the page receives, recorded from the real module in korvo-diag bridge against
// local servers and a prepared home, and held to the shape of the committed golden files. The
// bridge is the host the page really talks to, and a child process takes the test CA as its
// trust store through SSL_CERT_FILE without touching this process's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "bridge_run.h"
#include "chain_network.h"
#include "contract_cases.h"
#include "contract_home.h"
#include "contract_normalisation.h"
#include "golden_file.h"
#include "golden_normaliser.h"
#include "json_text.h"
#include "local_http_server.h"
#include "message_shape.h"
#include "stun_responder.h"
#include "temp_home.h"
#include "test_pki.h"
#include "test_servers.h"

namespace korvo_contract {

void PrintTo(const ContractCase& contract, std::ostream* out) { *out << contract.name; }

namespace {

using host::linux_host::CertProfile;
using host::linux_host::MakeIdentity;
using host::linux_host::TempHome;
using host::linux_host::TestIdentity;
using host::linux_host::TestWebServer;

// The CA the child trusts, a leaf it signs, a leaf it signed that has expired, and a
// self-signed one; fixed serials, so only keys, times and fingerprints vary between runs.
struct ContractPki {
  TestIdentity ca = MakeIdentity(CertProfile{"Contract CA", {}, true, 11});
  TestIdentity leaf = MakeIdentity({"localhost", {"localhost"}, false, 12}, &ca);
  TestIdentity expired = MakeIdentity({"localhost", {"localhost"}, false, 13, -60, -1}, &ca);
  TestIdentity self_signed = MakeIdentity({"localhost", {"localhost"}, false, 14});
  TempHome folder;
  std::string ca_file = folder.File("ca.pem");
};

// Owned by the suite; each server answers on a thread of its own.
struct ContractServers {
  explicit ContractServers(const ContractPki& pki)
      : trusted(pki.leaf, {&pki.ca}),
        self_signed(pki.self_signed, {}),
        expired(pki.expired, {&pki.ca}) {}
  TestWebServer http;
  TestWebServer trusted;
  TestWebServer self_signed;
  TestWebServer expired;
  host::linux_host::LocalHttpServer phone{200, R"({"result":{"sipAccount":"contract"}})"};
  int refused = host::linux_host::RefusedPort();
  StunResponder stun;
};

// The port stand-ins of the golden files, one per server.
constexpr int kHttpPort = 18080, kPhonePort = 18081, kTrustedPort = 18443, kSelfSignedPort = 18444,
              kExpiredPort = 18445, kRefusedPort = 18099, kStunPort = 13478;

bool ReportsToolMissing(const Json::Value& value) {
  static const std::set<int> kToolMissing = {106044, 106045, 106046};
  if (value.isObject() && value["code"].isInt() && kToolMissing.count(value["code"].asInt())) {
    return true;
  }
  if (!value.isObject() && !value.isArray()) return false;
  for (const Json::Value& member : value) {
    if (ReportsToolMissing(member)) return true;
  }
  return false;
}

// The messages grouped by call, calls in the order of the input, each call's own order kept:
// calls that run side by side interleave differently from run to run.
Json::Value GroupByCall(const std::vector<Json::Value>& messages,
                        const std::vector<std::string>& input) {
  std::vector<std::string> calls;
  for (const std::string& line : input) {
    Json::Value text;
    if (host::ParseJsonText(line, &text) && text.isObject() && text["jsCallId"].isString()) {
      calls.push_back(text["jsCallId"].asString());
    }
  }
  calls.push_back("");  // messages under no call of the input
  Json::Value grouped(Json::arrayValue);
  std::set<std::string> known(calls.begin(), calls.end());
  for (const std::string& call : calls) {
    for (const Json::Value& message : messages) {
      const std::string id = message["data"]["jsCallId"].asString();
      if (id == call || (call.empty() && known.count(id) == 0)) grouped.append(message);
    }
  }
  return grouped;
}

class ContractTest : public ::testing::TestWithParam<ContractCase> {
 protected:
  static void SetUpTestSuite() {
    pki_ = new ContractPki();
    pki_->folder.Write("ca.pem", host::linux_host::PemOf(pki_->ca.cert.get()));
    // Before any server thread starts: the environment is the children's trust store.
    setenv("SSL_CERT_FILE", pki_->ca_file.c_str(), 1);
    servers_ = new ContractServers(*pki_);
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
    unsetenv("SSL_CERT_FILE");
    delete pki_;
    pki_ = nullptr;
  }

  static std::string Expand(std::string line) {
    line = ReplaceAll(line, "{HTTP}", servers_->http.Origin());
    line = ReplaceAll(line, "{TRUSTED}", servers_->trusted.Origin("localhost"));
    line = ReplaceAll(line, "{SELF_SIGNED}", servers_->self_signed.Origin("localhost"));
    line = ReplaceAll(line, "{EXPIRED}", servers_->expired.Origin("localhost"));
    line = ReplaceAll(line, "{STUN}", "127.0.0.1:" + std::to_string(servers_->stun.port()));
    line = ReplaceAll(line, "{STUN_NONE}", "127.0.0.1:" + std::to_string(servers_->refused));
    return ReplaceAll(line, "{REFUSED}", "http://127.0.0.1:" + std::to_string(servers_->refused));
  }

  // The ports, fingerprints and PEM texts of this run's servers, with their stand-ins.
  static RunFacts Facts(const std::string& home) {
    RunFacts facts;
    facts.started = std::time(nullptr);
    facts.home = home;
    facts.ports = {
        {servers_->http.port(), kHttpPort},       {servers_->phone.port(), kPhonePort},
        {servers_->trusted.port(), kTrustedPort}, {servers_->self_signed.port(), kSelfSignedPort},
        {servers_->expired.port(), kExpiredPort}, {servers_->refused, kRefusedPort},
        {servers_->stun.port(), kStunPort}};
    const std::pair<const TestIdentity*, std::string> identities[] = {
        {&pki_->ca, "CA"}, {&pki_->leaf, "1E"}, {&pki_->expired, "E0"}, {&pki_->self_signed, "5E"}};
    for (const auto& [identity, byte] : identities) {
      std::string fingerprint = byte;
      for (int i = 1; i < 32; ++i) fingerprint += ":" + byte;
      facts.texts.emplace_back(host::linux_host::FingerprintOf(identity->cert.get()), fingerprint);
      facts.texts.emplace_back(
          host::linux_host::PemOf(identity->cert.get()),
          "-----BEGIN CERTIFICATE-----\n" + byte + "\n-----END CERTIFICATE-----\n");
    }
    return facts;
  }

  static ContractPki* pki_;
  static ContractServers* servers_;
};

ContractPki* ContractTest::pki_ = nullptr;
ContractServers* ContractTest::servers_ = nullptr;

Json::Value GoldenDocument(const std::string& name, const std::vector<std::string>& lines,
                           const Json::Value& messages, const std::string& host_lines,
                           const GoldenNormaliser& normaliser) {
  Json::Value document(Json::objectValue);
  document["case"] = name;
  document["input"] = Json::Value(Json::arrayValue);
  for (const std::string& line : lines) document["input"].append(normaliser.NormaliseText(line));
  document["messages"] = normaliser.Normalise(messages);
  document["host"] = Json::Value(Json::arrayValue);
  for (const std::string& line : korvo_diag_test::Lines(host_lines)) {
    document["host"].append(normaliser.NormaliseText(line));
  }
  return document;
}

void CompareWithCommitted(const std::string& name, const Json::Value& document) {
  const std::string committed = KORVO_GOLDEN_DIR "/" + name + ".json";
  Json::Value golden;
  std::string error;
  ASSERT_TRUE(ReadGolden(committed, &golden, &error))
      << error << "\nrun with KORVO_UPDATE_GOLDEN=1 to write it";
  std::string differences;
  for (const std::string& line : ShapeDifferences(golden, document)) differences += line + "\n";
  if (!differences.empty()) {
    ADD_FAILURE() << "the messages of '" << name << "' no longer have the shape of " << committed
                  << ":\n"
                  << differences << "this run's file: " KORVO_GOLDEN_OUT "/" << name
                  << ".json\nif the change is meant, rewrite with KORVO_UPDATE_GOLDEN=1";
  }
}

TEST_P(ContractTest, MessagesKeepTheGoldenShape) {
  const ContractCase& contract = GetParam();
  TempHome home;
  ASSERT_FALSE(home.path().empty());
  FillContractHome(home.path(), servers_->phone.Origin());
  const RunFacts facts = Facts(home.path());
  std::vector<std::string> lines;
  std::string input;
  for (const std::string& line : contract.lines) {
    lines.push_back(Expand(line));
    input += lines.back() + "\n";
  }

  korvo_diag_test::BridgeResult result;
  const auto run = [&] {
    result = korvo_diag_test::RunBridge({"bridge", "--home", home.path(), "--timeout", "60"}, input,
                                        std::chrono::seconds(90));
  };
  if (contract.network == Network::kHost) {
    run();
  } else {
    const bool silent = contract.network == Network::kChainSilentRouter;
    const std::string unavailable = ChainNetwork::Unavailable(silent);
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    const ChainNetwork chain("contract" + std::to_string(getpid()), silent);
    if (!chain.error().empty()) GTEST_SKIP() << chain.error();
    ASSERT_EQ(chain.RunInClient(run), "");
  }
  ASSERT_FALSE(result.killed) << result.err;
  ASSERT_EQ(result.exit_code, 0) << result.err;

  std::vector<Json::Value> messages;
  for (const std::string& line : korvo_diag_test::Lines(result.out)) {
    Json::Value message;
    ASSERT_TRUE(host::ParseJsonText(line, &message)) << line;
    messages.push_back(message);
  }
  const Json::Value grouped = GroupByCall(messages, lines);
  if (contract.probes && ReportsToolMissing(grouped)) {
    GTEST_SKIP() << "this process may open no ICMP socket: the probes answer 'tool missing'";
  }
  const Json::Value document =
      GoldenDocument(contract.name, lines, grouped, result.err, ContractNormaliser(facts));
  ASSERT_TRUE(WriteGolden(KORVO_GOLDEN_OUT "/" + contract.name + ".json", document));
  if (GoldenUpdateRequested()) {
    ASSERT_TRUE(WriteGolden(KORVO_GOLDEN_DIR "/" + contract.name + ".json", document));
  } else {
    CompareWithCommitted(contract.name, document);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ContractTest, ::testing::ValuesIn(ContractCases()),
                         [](const ::testing::TestParamInfo<ContractCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace korvo_contract
