#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/bridge_options.h"
#include "cli/check_channel.h"
#include "cli/check_report.h"
#include "cli/check_request.h"
#include "json_text.h"

namespace korvo_diag {
namespace {

using ::testing::HasSubstr;

const char kHost[] = "meet.example.test";
const char kUrl[] = "https://meet.example.test/";
const char kMedia[] = "198.18.3.2:3478";

Json::Value Object(std::initializer_list<std::pair<const char*, Json::Value>> pairs) {
  Json::Value object(Json::objectValue);
  for (const auto& [name, value] : pairs) object[name] = value;
  return object;
}

// A message of the module for the check, as it posts it.
std::string Update(Json::Value payload, const char* call = kCheckCallId) {
  Json::Value data = Object({{"code", 0},
                             {"jsCallId", call},
                             {"msg_type", "update"},
                             {"success", true},
                             {"taskId", 1},
                             {"taskType", "check"}});
  data["payload"] = std::move(payload);
  return host::WriteCompactJson(Object({{"data", data}}));
}

struct StepEnd {
  std::string step, target, verdict, reason;
  Json::Value figures;
};

// The plan of one https URL and one media server.
const std::vector<StepEnd> kPlan = {{"adapters", "", "", "", {}}, {"names", kHost, "", "", {}},
                                    {"http", kUrl, "", "", {}},   {"cert", kUrl, "", "", {}},
                                    {"route", kHost, "", "", {}}, {"ping", kHost, "", "", {}},
                                    {"media", kMedia, "", "", {}}};

std::string Plan() {
  Json::Value steps(Json::arrayValue);
  for (const StepEnd& step : kPlan) {
    steps.append(Object({{"step", step.step}, {"target", step.target}}));
  }
  return Update(Object({{"phase", "plan"}, {"steps", steps}}));
}

Json::Value StepObject(size_t index, const StepEnd& end) {
  return Object({{"phase", "step"},
                 {"index", Json::UInt(index)},
                 {"step", kPlan[index].step},
                 {"target", kPlan[index].target},
                 {"verdict", end.verdict},
                 {"reason", end.reason},
                 {"figures", end.figures}});
}

std::string Step(size_t index, const StepEnd& end) { return Update(StepObject(index, end)); }

// The final report over `ends` (one per plan step), decided by step `decider` (-1: all fine).
std::string Report(const std::vector<StepEnd>& ends, int decider) {
  Json::Value steps(Json::arrayValue);
  Json::Value counts = Object({{"fine", 0}, {"look", 0}, {"broken", 0}, {"skipped", 0}});
  for (size_t i = 0; i < ends.size(); ++i) {
    steps.append(StepObject(i, ends[i]));
    counts[ends[i].verdict] = counts[ends[i].verdict].asInt() + 1;
  }
  Json::Value report = Object({{"phase", "report"},
                               {"step", decider},
                               {"counts", counts},
                               {"steps", steps},
                               {"elapsed_ms", 10432.0}});
  if (decider < 0) {
    report["verdict"] = "fine";
    report["reason"] = "overall.fine";
    report["figures"] = Object({{"steps", counts["fine"]}});
  } else {
    report["verdict"] = ends[decider].verdict;
    report["reason"] = ends[decider].reason;
    report["figures"] = ends[decider].figures;
  }
  return Update(report);
}

std::string Stop() {
  return host::WriteCompactJson(Object({{"data", Object({{"code", 0},
                                                         {"jsCallId", kCheckCallId},
                                                         {"msg_type", "stop"},
                                                         {"stopType", "auto"},
                                                         {"success", true},
                                                         {"taskId", 1}})}}));
}

const std::vector<StepEnd> kHealthy = {
    {"", "", "fine", "adapters.direct", Object({{"adapters", 1}, {"names", "eth0"}})},
    {"", "", "fine", "names.ok",
     Object(
         {{"host", kHost}, {"addresses", "198.18.2.2"}, {"server", "198.18.0.53"}, {"ms", 3.2}})},
    {"", "", "fine", "http.ok",
     Object({{"status", 200},
             {"total_ms", 41.2},
             {"dns_ms", 3},
             {"connect_ms", 2},
             {"tls_ms", 12},
             {"first_byte_ms", 24}})},
    {"", "", "fine", "cert.ok", Object({{"host", kHost}, {"days", 89}})},
    {"", "", "fine", "route.ok", Object({{"hops", 3}, {"avg_ms", 1.2}})},
    {"", "", "fine", "ping.ok", Object({{"sent", 4}, {"received", 4}, {"avg_ms", 0.9}})},
    {"", "", "fine", "media.udp",
     Object({{"server", kMedia},
             {"rtt_ms", 2},
             {"jitter_ms", 0.3},
             {"loss", 0},
             {"band", "good"},
             {"mos", 4.41}})},
};

std::vector<StepEnd> With(std::vector<StepEnd> ends,
                          std::initializer_list<std::pair<size_t, StepEnd>> changes) {
  for (const auto& [index, end] : changes) ends[index] = end;
  return ends;
}

const StepEnd kNeedsName{"", "", "skipped", "step.needs_name", Object({{"host", kHost}})};
const std::vector<StepEnd> kNoName = With(
    kHealthy,
    {{1,
      {"", "", "broken", "names.no_answer", Object({{"host", kHost}, {"servers", "198.18.0.53"}})}},
     {2, kNeedsName},
     {3, kNeedsName},
     {4, kNeedsName},
     {5, kNeedsName}});
const std::vector<StepEnd> kTcpOnly = With(kHealthy, {{6,
                                                       {"", "", "look", "media.tcp_only",
                                                        Object({{"transport", "turn-tcp"},
                                                                {"server", kMedia},
                                                                {"host", "198.18.3.2"},
                                                                {"port", 3478}})}}});

struct RunResult {
  std::string output;
  int exit_status;
};

// The texts through the check's channel into a report, then the end of the run.
RunResult RunReport(const std::vector<std::string>& texts, bool stopped = false,
                    bool json = false) {
  FILE* file = tmpfile();
  CheckReport report(file, false, "2026-12-14T00:00:00+0000");
  CheckJsonLines lines(file);
  CheckOutput* output = &report;
  if (json) output = &lines;
  CheckChannel channel(CheckOptions{}, nullptr, output);
  for (const std::string& text : texts) channel.Send(text);
  // The user's stop as the channel reports it at the end of a stopped run.
  if (stopped) report.Finish(true);
  channel.Stop();
  RunResult result{std::string(), channel.ExitStatus(0)};
  rewind(file);
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) result.output.append(buffer, got);
  fclose(file);
  return result;
}

std::vector<std::string> Sequence(const std::vector<StepEnd>& ends, int decider) {
  std::vector<std::string> texts{Plan()};
  for (size_t i = 0; i < ends.size(); ++i) texts.push_back(Step(i, ends[i]));
  texts.push_back(Report(ends, decider));
  texts.push_back(Stop());
  return texts;
}

const char kHeader[] =
    "Start: 2026-12-14T00:00:00+0000  Check: https://meet.example.test/; media 198.18.3.2:3478\n"
    "VERDICT STEP      TARGET                      FINDING\n";
const char kAdaptersRow[] =
    "fine    adapters  -                           1 adapter up (eth0); no proxy: connections go "
    "direct.\n";
const char kNamesRow[] =
    "fine    names     meet.example.test           meet.example.test resolves to 198.18.2.2 in "
    "3.2 ms (198.18.0.53).\n";
const char kHttpRow[] =
    "fine    http      https://meet.example.test/  HTTP 200 in 41 ms (name 3 ms, connect 2 ms, "
    "TLS 12 ms, first byte 24 ms).\n";
const char kCertRow[] =
    "fine    cert      https://meet.example.test/  The certificate of meet.example.test is "
    "trusted and valid for 89 days.\n";
const char kRouteRow[] =
    "fine    route     meet.example.test           The route reaches the server in 3 hops, "
    "1.2 ms.\n";
const char kPingRow[] =
    "fine    ping      meet.example.test           4 of 4 pings answered, 0.9 ms on average.\n";
const char kMediaRow[] =
    "fine    media     198.18.3.2:3478             Media passes over UDP to 198.18.3.2:3478: "
    "2 ms round trip, 0.3 ms jitter, 0% lost; a voice call would be good (MOS 4.41).\n";
const char kNeedsNameAdvice[] =
    "        -> Fix the name lookup first (the names row says what failed).\n";

// The advice of rows skipped for one cause comes under the first of them only.
std::string NeedsNameRow(const char* step, const char* target, bool first = false) {
  char row[256];
  snprintf(row, sizeof row,
           "skipped %-9s %-26s  Not run: it needs the name %s, which did not "
           "resolve.\n",
           step, target, kHost);
  return row + std::string(first ? kNeedsNameAdvice : "");
}

TEST(CheckReport, MessageSequencesReadAsTicketReports) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    bool stopped;
    std::string expected;
    int exit_status;
  };
  std::vector<std::string> out_of_order{Plan()};
  for (size_t i : {6, 0, 5, 1, 2, 4, 3}) out_of_order.push_back(Step(i, kHealthy[i]));
  out_of_order.push_back(Report(kHealthy, -1));
  const std::vector<std::string> stopped{Plan(), Step(0, kHealthy[0]), Step(2, kHealthy[2]),
                                         Step(1, kHealthy[1]), Step(6, kHealthy[6])};
  const std::string healthy = std::string(kHeader) + kAdaptersRow + kNamesRow + kHttpRow +
                              kCertRow + kRouteRow + kPingRow + kMediaRow +
                              "\nMeetings should work from here: all 7 steps are fine.\n"
                              "Steps: 7 fine, 0 worth a look, 0 broken, 0 skipped; took 10.4 s.\n";
  const Case cases[] = {
      {"healthy", Sequence(kHealthy, -1), false, healthy, 0},
      {"out of order, printed in plan order", out_of_order, false, healthy, 0},
      {"broken by the name", Sequence(kNoName, 1), false,
       std::string(kHeader) + kAdaptersRow +
           "broken  names     meet.example.test           meet.example.test did not resolve: "
           "the name server 198.18.0.53 did not answer.\n"
           "        -> Ask the network's admin to check its DNS (198.18.0.53).\n" +
           NeedsNameRow("http", kUrl, true) + NeedsNameRow("cert", kUrl) +
           NeedsNameRow("route", kHost) + NeedsNameRow("ping", kHost) + kMediaRow +
           "\nMeetings will not work from here.\n"
           "meet.example.test did not resolve: the name server 198.18.0.53 did not answer.\n"
           "Ask the network's admin to check its DNS (198.18.0.53).\n"
           "Steps: 2 fine, 0 worth a look, 1 broken, 4 skipped; took 10.4 s.\n",
       2},
      {"worth a look by media over TCP only", Sequence(kTcpOnly, 6), false,
       std::string(kHeader) + kAdaptersRow + kNamesRow + kHttpRow + kCertRow + kRouteRow +
           kPingRow +
           "look    media     198.18.3.2:3478             Calls work, but only through the relay "
           "over TCP (turn-tcp 198.18.3.2:3478): audio and video may lag and break up.\n"
           "        -> Ask the network's admin to allow UDP to 198.18.3.2 port 3478.\n"
           "\nMeetings should work, with 1 thing worth a look.\n"
           "Calls work, but only through the relay over TCP (turn-tcp 198.18.3.2:3478): audio "
           "and video may lag and break up.\n"
           "Ask the network's admin to allow UDP to 198.18.3.2 port 3478.\n"
           "Steps: 6 fine, 1 worth a look, 0 broken, 0 skipped; took 10.4 s.\n",
       1},
      {"stopped: rows held back print, the rest did not end", stopped, true,
       std::string(kHeader) + kAdaptersRow + kNamesRow + kHttpRow +
           "stopped cert      https://meet.example.test/  (did not end)\n"
           "stopped route     meet.example.test           (did not end)\n"
           "stopped ping      meet.example.test           (did not end)\n" +
           kMediaRow + "\nThe check was stopped: 4 of 7 steps had ended.\n",
       69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = RunReport(c.texts, c.stopped);
    EXPECT_EQ(run.output, c.expected);
    EXPECT_EQ(run.exit_status, c.exit_status);
  }
}

TEST(CheckReport, RowsPrintAsSoonAsTheRowsAboveThemHaveEnded) {
  FILE* file = tmpfile();
  CheckReport report(file, false, "now");
  auto feed = [&](const std::string& text) {
    Json::Value message;
    ASSERT_TRUE(host::ParseJsonText(text, &message));
    report.OnMessage(text, message["data"]);
  };
  auto printed = [&] { return ftell(file); };
  feed(Plan());
  const long header = printed();
  feed(Step(1, kHealthy[1]));
  EXPECT_EQ(printed(), header) << "names waits for adapters";
  feed(Step(0, kHealthy[0]));
  EXPECT_EQ(printed(), header + static_cast<long>(strlen(kAdaptersRow) + strlen(kNamesRow)));
  fclose(file);
}

TEST(CheckReport, ColourPaintsTheVerdictWordAndKeepsTheColumns) {
  FILE* file = tmpfile();
  CheckReport report(file, true, "now");
  Json::Value message;
  for (const std::string& text : {Plan(), Step(0, kHealthy[0])}) {
    ASSERT_TRUE(host::ParseJsonText(text, &message));
    report.OnMessage(text, message["data"]);
  }
  std::string output(4096, '\0');
  rewind(file);
  output.resize(fread(output.data(), 1, output.size(), file));
  fclose(file);
  EXPECT_THAT(output, HasSubstr(std::string("\x1b[32mfine\x1b[0m") + (kAdaptersRow + 4)));
}

TEST(CheckChannel, ExitStatusAndJsonLinesFollowTheModulesAnswers) {
  const std::string other = Update(Object({{"phase", "plan"}}), "someone-else");
  const std::string refused = R"({"data":{"code":106032,"jsCallId":"check","success":false}})";
  const std::string no_provider = R"({"data":{"code":106008,"jsCallId":"check","success":false}})";
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    int exit_status;
  };
  const Case cases[] = {
      {"fine", {Plan(), Report(kHealthy, -1), Stop()}, 0},
      {"look", {Plan(), Report(kTcpOnly, 6), Stop()}, 1},
      {"broken", {Plan(), Report(kNoName, 1), Stop()}, 2},
      {"parameters refused", {refused}, kExitCheckUsage},
      {"not run", {no_provider}, kExitCheckNotRun},
      {"ended without its report", {Plan(), Stop()}, kExitCheckNotRun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts = c.texts;
    texts.insert(texts.begin(), other);
    const RunResult run = RunReport(texts, false, true);
    std::string expected;
    for (const std::string& text : c.texts) expected += text + "\n";
    EXPECT_EQ(run.output, expected) << "the check's messages as they came, no other";
    EXPECT_EQ(run.exit_status, c.exit_status);
  }
  FILE* file = tmpfile();
  CheckJsonLines lines(file);
  CheckChannel channel(CheckOptions{}, nullptr, &lines);
  channel.Send(Report(kHealthy, -1));
  EXPECT_EQ(channel.ExitStatus(1), kExitCheckNotRun) << "the module did not start";
  EXPECT_EQ(channel.ExitStatus(3), 3) << "the host gave up waiting";
  fclose(file);
}

TEST(CheckCommandLine, ArgumentsBecomeTheTaskOrAUsageError) {
  struct Case {
    std::vector<const char*> args;
    std::string error;  // empty: parsed
  };
  const Case errors[] = {
      {{"ftp://a.test"}, "'ftp://a.test' is not an http or https URL"},
      {{"a.test"}, "'a.test' is not an http or https URL"},
      {{"https://a", "https://b", "https://c", "https://d"}, "check takes at most 3 URLs"},
      {{"--rounds", "0"}, "--rounds needs a whole number from 1 to 60"},
      {{"--rounds=61"}, "--rounds needs a whole number from 1 to 60"},
      {{"--rounds", "ten"}, "--rounds needs a whole number from 1 to 60"},
      {{"--media"}, "option --media needs a value"},
      {{"--media="}, "option --media needs a value"},
      {{"--timeout", "5"}, "unknown option '--timeout'"},
      {{"--json=yes"}, "unknown option '--json=yes'"},
  };
  for (const Case& c : errors) {
    std::vector<const char*> argv{"korvo-diag", "check"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ParsedCommandLine parsed = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(c.error);
    EXPECT_EQ(parsed.action, ParsedCommandLine::Action::kUsageError);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_TRUE(parsed.check_usage);
  }
  const char* argv[] = {"korvo-diag",       "check",
                        "HTTPS://a.test/x", "--media",
                        "stun:198.18.3.2",  "--media=198.18.3.3:3479",
                        "--rounds",         "5",
                        "--json",           "--home",
                        "/tmp/h",           "--",
                        "http://b.test"};
  const ParsedCommandLine parsed = ParseCommandLine(13, argv);
  ASSERT_EQ(parsed.action, ParsedCommandLine::Action::kCheck);
  EXPECT_EQ(parsed.options.home, "/tmp/h");
  Json::Value start;
  ASSERT_TRUE(host::ParseJsonText(CheckStartText(parsed.check), &start));
  EXPECT_EQ(start["functionName"], "StartDiagnostic");
  EXPECT_EQ(start["params"]["taskType"], "check");
  EXPECT_EQ(host::WriteCompactJson(start["params"]["urls"]),
            R"(["HTTPS://a.test/x","http://b.test"])");
  EXPECT_EQ(host::WriteCompactJson(start["params"]["media"]),
            R"([{"urls":["stun:198.18.3.2"]},"198.18.3.3:3479"])");
  EXPECT_EQ(start["params"]["rounds"], 5);
  ASSERT_TRUE(host::ParseJsonText(CheckStartText(CheckOptions{}), &start));
  for (const char* absent : {"urls", "media", "rounds"}) {
    EXPECT_FALSE(start["params"].isMember(absent)) << absent << ": the module's default";
  }
  const char* bridge[] = {"korvo-diag", "bridge", "--rounds", "5"};
  EXPECT_FALSE(ParseCommandLine(4, bridge).check_usage) << "other commands keep status 2";
}

}  // namespace
}  // namespace korvo_diag
