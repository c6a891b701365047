// korvo-diag check --json against a meeting site on the namespace chain (tests/netns/meeting_site:
// HTTPS from a test CA, a TURN server, the network's DNS, a proxy), one world per case: the
// overall verdict, the deciding reason, every step's verdict and reason, and the exit status,
// with a reference tool run beside it in the same world that must have seen what the verdict
// says. Needs root, iproute2, nftables, openssl, dnsmasq, turnserver, Python 3, curl, traceroute
// and turnutils_uclient; skips with the reason otherwise.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "temp_home.h"

namespace korvo_diag {
namespace {

namespace fs = std::filesystem;

constexpr char kUrl[] = "https://meet.example.test/";

// A reference tool's run in the client namespace (sh -c, with $CA the CA the client trusts):
// the exit status it must end with and a pattern its output must contain.
struct Witness {
  const char* command;
  int status;
  const char* output;
};

using Steps = std::map<std::string, std::pair<std::string, std::string>>;  // verdict, reason

// A figure a step must report: what the reference tool saw, or what the words will name.
struct Figure {
  const char* step;
  const char* name;
  const char* value;
};

// Where the media servers come from: the account's list (the site's STUN and TURN, with the
// credential), none at all, or the value of --media.
constexpr char kAccount[] = "account";
constexpr char kNoServers[] = "";

struct Scenario {
  const char* name;
  const char* verdict;
  const char* reason;  // the deciding step's
  int exit_status;
  Steps steps;
  std::vector<Figure> figures;
  const char* media;
  Witness witness;
};

std::ostream& operator<<(std::ostream& out, const Scenario& scenario) {
  return out << scenario.name;
}

// Every step fine, then the scenario's own.
Steps FineBut(const Steps& changed) {
  Steps steps = {{"adapters", {"fine", "adapters.direct"}},
                 {"names", {"fine", "names.ok"}},
                 {"http", {"fine", "http.ok"}},
                 {"cert", {"fine", "cert.ok"}},
                 {"route", {"fine", "route.ok"}},
                 {"ping", {"fine", "ping.ok"}},
                 {"media", {"fine", "media.udp"}}};
  for (const auto& [step, outcome] : changed) steps[step] = outcome;
  return steps;
}

// clang-format off
const Scenario kScenarios[] = {
    {"healthy", "fine", "overall.fine", 0, FineBut({}),
     {{"route", "hops", "3"}, {"ping", "received", "4"}, {"media", "server", "198.18.3.2:3478"}},
     "stun:198.18.3.2:3478",
     {"ping -n -c 3 -i 0.2 -W 1 198.18.3.2", 0, "3 received"}},
    // The route and the ping are judged over TCP to 443, which traceroute -T sees get through.
    {"echo_filtered", "fine", "overall.fine", 0,
     FineBut({{"route", {"fine", "route.tcp_ok"}}, {"ping", {"fine", "ping.filtered"}}}),
     {{"route", "hops", "3"}, {"route", "port", "443"}, {"ping", "received", "4"}},
     kAccount,
     {"traceroute -T -p 443 -n -q 1 -w 1 -m 5 198.18.3.2; ! ping -n -c 2 -W 1 198.18.3.2", 0,
      "\n 3  198\\.18\\.3\\.2 "}},
    // The routers answer over ICMP, the server does not: no router is to blame.
    {"server_echo_filtered", "fine", "overall.fine", 0,
     FineBut({{"route", {"fine", "route.tcp_ok"}}, {"ping", {"fine", "ping.filtered"}}}),
     {{"route", "hops", "3"}},
     kAccount,
     {"traceroute -I -n -q 1 -w 1 -m 4 198.18.3.2", 0,
      "\n 2  198\\.18\\.2\\.2 .*\n 3  \\*\n 4  \\*"}},
    // One cause named once; the media server is an address and needs no name.
    {"no_dns", "broken", "names.no_answer", 2,
     FineBut({{"names", {"broken", "names.no_answer"}}, {"http", {"skipped", "step.needs_name"}},
              {"cert", {"skipped", "step.needs_name"}}, {"route", {"skipped", "step.needs_name"}},
              {"ping", {"skipped", "step.needs_name"}}}),
     {{"names", "servers", "198.18.0.53"}, {"http", "host", "meet.example.test"}},
     kAccount,
     {"getent hosts meet.example.test", 2, ""}},
    // Nothing but the proxy gets out, as this network intends; media gets out nowhere either, so
    // the account lists no media server here.
    {"proxy_only", "look", "route.proxy_only", 1,
     FineBut({{"adapters", {"fine", "adapters.proxy"}}, {"http", {"fine", "http.ok_proxy"}},
              {"route", {"look", "route.proxy_only"}}, {"ping", {"look", "ping.proxy_only"}},
              {"media", {"skipped", "media.no_servers"}}}),
     {{"http", "proxy", "198.18.1.1:3128"}, {"route", "proxy", "198.18.1.1:3128"}},
     kNoServers,
     {"curl -sS -m 10 -o /dev/null -w 'status %{http_code}' --cacert \"$CA\" "
      "-x http://198.18.1.1:3128 https://meet.example.test/ && "
      "! curl -sS --connect-timeout 1 --cacert \"$CA\" https://meet.example.test/",
      0, "^status 200"}},
    {"udp_blocked", "look", "media.tcp_only", 1, FineBut({{"media", {"look", "media.tcp_only"}}}),
     {{"media", "transport", "turn-tcp"}, {"media", "host", "198.18.3.2"},
      {"media", "port", "3478"}},
     kAccount,
     {"! timeout 3 turnutils_uclient -u meeting -w site-secret -r korvo.test -n 3 -y 198.18.3.2 "
      ">/dev/null 2>&1 && timeout 10 turnutils_uclient -t -u meeting -w site-secret -r "
      "korvo.test -n 5 -y 198.18.3.2", 0, "Total lost packets 0 "}},
    // The server is up and answers the route and the ping; only its port 443 refuses.
    {"service_down", "broken", "http.refused", 2,
     FineBut({{"http", {"broken", "http.refused"}}, {"cert", {"skipped", "step.needs_service"}}}),
     {{"http", "port", "443"}},
     kAccount,
     {"bash -c 'echo >/dev/tcp/meet.example.test/443'", 1, "Connection refused"}},
    // The visit fails at TLS for the certificate's sake: it names that cause, not a failure.
    {"cert_untrusted", "broken", "cert.untrusted", 2,
     FineBut({{"http", {"skipped", "step.needs_certificate"}}, {"cert", {"broken", "cert.untrusted"}}}),
     {{"http", "port", "443"}, {"cert", "verify_reason", "unknown_issuer"}},
     kAccount,
     {"curl -sS -m 10 --cacert \"$CA\" https://meet.example.test/", 60,
      "local issuer certificate"}},
};
// clang-format on

bool CommandExists(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `command` under sh, its stdout in `out` and its stderr in `err` (in `out` when empty);
// its exit status.
int RunShell(const std::string& command, const std::string& out, const std::string& err = "") {
  const std::string to = " >" + out + (err.empty() ? " 2>&1" : " 2>" + err);
  const int status = std::system((command + to).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<Json::Value> JsonLines(const std::string& text) {
  std::vector<Json::Value> values;
  std::istringstream lines(text);
  std::string line;
  Json::CharReaderBuilder builder;
  while (std::getline(lines, line)) {
    Json::Value value;
    std::string error;
    std::istringstream in(line);
    if (!line.empty() && Json::parseFromStream(builder, in, &value, &error) && value.isObject()) {
      values.push_back(value);
    }
  }
  return values;
}

class CheckNetnsTest : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
    for (const char* tool : {"ip", "nft", "openssl", "dnsmasq", "turnserver", "python3", "curl",
                             "traceroute", "turnutils_uclient", "getent", "timeout"}) {
      if (!CommandExists(tool)) GTEST_SKIP() << "needs " << tool;
    }
    prefix_ = "ck" + std::to_string(getpid());
    site_ = (fs::temp_directory_path() / (prefix_ + ".site")).string();
    up_ = true;
    ASSERT_EQ(Site("up", GetParam().name), 0) << ReadFile(home_.File("site.out"));
  }
  void TearDown() override {
    if (!up_) return;
    const std::string started = ReadFile(site_ + "/pids");
    EXPECT_EQ(Site("down", ""), 0);
    // Nothing of the world outlives the case, whatever it found.
    std::istringstream pids(started);
    for (std::string pid; std::getline(pids, pid);) {
      const std::string state = ReadFile("/proc/" + pid + "/stat");
      EXPECT_TRUE(state.empty() || state.find(") Z ") != std::string::npos)
          << "left running: " << state;
    }
    for (const char* ns : {"c", "r1", "r2", "s"}) {
      EXPECT_FALSE(fs::exists("/run/netns/" + prefix_ + "-" + ns)) << ns;
    }
    EXPECT_FALSE(fs::exists(site_));
    EXPECT_FALSE(fs::exists("/etc/netns/" + prefix_ + "-c"));
  }

  int Site(const std::string& action, const std::string& scenario) {
    return RunShell(std::string(KORVO_MEETING_SITE) + " " + action + " " + prefix_ + " " + scenario,
                    home_.File("site.out"));
  }

  std::string InClient(const std::string& command) const {
    return "ip netns exec " + prefix_ + "-c " + command;
  }

  // The account of the client: the site's STUN and TURN servers by address when `servers`, and
  // their credential owner-only beside it.
  void WriteAccount(bool servers) {
    Json::Value config;
    config["logined"] = true;
    if (servers) {
      Json::Value server;
      for (const char* url :
           {"stun:198.18.3.2:3478", "turn:198.18.3.2:3478?transport=udp",
            "turn:198.18.3.2:3478?transport=tcp", "turns:198.18.3.2:5349?transport=tcp"}) {
        server["urls"].append(url);
      }
      server["username"] = "meeting";
      config["mediaServers"].append(server);
    }
    home_.Write("pt_app.json", Json::writeString(Json::StreamWriterBuilder(), config));
    home_.Write("media_credential", "site-secret\n");
    fs::permissions(home_.File("media_credential"), fs::perms::owner_read | fs::perms::owner_write);
  }

  // korvo-diag check in the client namespace with the environment the site gives its clients;
  // `arguments` follow the URL. Its exit status, its stdout in `out`.
  int Check(const std::string& arguments, std::string* out) {
    std::string environment = "env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY";
    std::istringstream lines(ReadFile(site_ + "/client.env"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) environment += " '" + line + "'";
    }
    // A hung run must not outlive the case: its teardown removes the world.
    const std::string command =
        InClient("timeout -k 5 120 " + environment + " " + KORVO_DIAG_PATH +
                 " check --json --rounds 3 " + kUrl + " --home " + home_.path() + arguments);
    const int status = RunShell(command, home_.File("check.out"), home_.File("check.err"));
    *out = ReadFile(home_.File("check.out"));
    return status;
  }

  host::linux_host::TempHome home_;
  std::string prefix_, site_;
  bool up_ = false;
};

TEST_P(CheckNetnsTest, VerdictsAgreeWithTheWorldAndItsReferenceTool) {
  const Scenario& scenario = GetParam();
  // The reference tool first: what it sees is the world the check is judged in.
  const std::string seen = home_.File("witness.out");
  EXPECT_EQ(
      RunShell(
          InClient("env CA=" + site_ + "/ca.pem sh -c '" +
                   std::regex_replace(scenario.witness.command, std::regex("'"), "'\\''") + "'"),
          seen),
      scenario.witness.status)
      << scenario.witness.command << "\n"
      << ReadFile(seen);
  EXPECT_TRUE(std::regex_search(ReadFile(seen), std::regex(scenario.witness.output)))
      << scenario.witness.command << "\n"
      << ReadFile(seen);

  const std::string media = scenario.media;
  WriteAccount(media == kAccount);
  std::string out;
  const int status = Check(media == kAccount || media.empty() ? "" : " --media " + media, &out);
  const std::string context = out + ReadFile(home_.File("check.err"));

  Json::Value report;
  for (const Json::Value& message : JsonLines(out)) {
    const Json::Value& payload = message["data"]["payload"];
    if (payload.isObject() && payload["phase"] == "report") report = payload;
  }
  ASSERT_TRUE(report.isObject()) << context;
  EXPECT_EQ(report["verdict"].asString(), scenario.verdict) << context;
  EXPECT_EQ(report["reason"].asString(), scenario.reason) << context;
  EXPECT_EQ(status, scenario.exit_status) << context;

  std::map<std::string, std::pair<std::string, std::string>> steps;
  for (const Json::Value& step : report["steps"]) {
    EXPECT_EQ(steps.count(step["step"].asString()), 0u) << "one URL, one step of each kind";
    steps[step["step"].asString()] = {step["verdict"].asString(), step["reason"].asString()};
  }
  EXPECT_EQ(steps, scenario.steps) << context;
  for (const Figure& figure : scenario.figures) {
    for (const Json::Value& step : report["steps"]) {
      if (step["step"] != figure.step) continue;
      const Json::Value& value = step["figures"][figure.name];
      EXPECT_TRUE(value.isString() || value.isIntegral()) << figure.step << " " << figure.name;
      if (value.isString() || value.isIntegral()) {
        EXPECT_EQ(value.asString(), figure.value) << figure.step << " " << figure.name;
      }
    }
  }
  // The deciding step is the one whose reason the report carries.
  const int decider = report["step"].asInt();
  if (std::string(scenario.verdict) == "fine") {
    EXPECT_EQ(decider, -1);
  } else {
    ASSERT_TRUE(decider >= 0 && decider < static_cast<int>(report["steps"].size())) << decider;
    EXPECT_EQ(report["steps"][decider]["reason"].asString(), scenario.reason);
  }
}

INSTANTIATE_TEST_SUITE_P(Worlds, CheckNetnsTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvo_diag
