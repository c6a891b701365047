// What a resolv.conf names and how one server's A and AAAA replies add up to its outcome.
#include "netdiag/name_server_lookup.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace host::linux_host::netdiag {
namespace {

TEST(NameServersOfTest, TakesNameserverLinesInOrderAndNothingElse) {
  std::istringstream conf(
      "# nameserver 198.18.0.1\n"
      "search example.test\n"
      "nameserver 198.18.0.53\n"
      "  nameserver\t198.18.0.54 # second\n"
      "nameserver ::1\n"
      "nameserver\n"
      "nameservers 198.18.0.9\n"
      "; nameserver 198.18.0.2\n"
      "options timeout:1\n");
  EXPECT_EQ(NameServersOf(conf), (std::vector<std::string>{"198.18.0.53", "198.18.0.54", "::1"}));
}

// A reply that did arrive, with its response code, addresses and time; its 5 ms default is the
// time most cases below expect back. Silence is a reply that never came, carrying the time spent
// waiting for it.
ServerReply Reply(int rcode, std::vector<std::string> addresses = {}, double ms = 5) {
  return {true, rcode, std::move(addresses), ms};
}
ServerReply Silence(double ms = 3000) { return {false, 0, {}, ms}; }

TEST(JudgeServerTest, CombinesBothFamiliesIntoOneOutcome) {
  // The standard DNS response codes the cases need: NOERROR, SERVFAIL, NXDOMAIN and REFUSED.
  constexpr int kNoError = 0, kServFail = 2, kNxDomain = 3, kRefused = 5;
  struct Case {
    const char* name;
    ServerReply a, aaaa;
    NameServerOutcome outcome;
    const char* answer;
    std::vector<std::string> addresses;
    double ms;
  };
  // Addresses list the A reply's before the AAAA reply's. The time is the later of the two replies
  // (4 and 6 give 6), but a silent family does not count once the other replied (7, not 3000), and
  // two silences give the longer wait (3002). NXDOMAIN wins over a refusal, NOERROR without
  // addresses is not found, and SERVFAIL counts as refused while keeping its own text.
  const Case cases[] = {
      {"both families, v4 first",
       Reply(kNoError, {"198.18.3.2"}, 4),
       Reply(kNoError, {"2001:db8::2"}, 6),
       NameServerOutcome::kAnswered,
       "NOERROR",
       {"198.18.3.2", "2001:db8::2"},
       6},
      {"v4 only, AAAA refused",
       Reply(kNoError, {"198.18.3.2"}, 4),
       Reply(kRefused, {}, 5),
       NameServerOutcome::kAnswered,
       "NOERROR",
       {"198.18.3.2"},
       5},
      {"v6 only, A silent: the reply's time",
       Silence(),
       Reply(kNoError, {"2001:db8::2"}, 7),
       NameServerOutcome::kAnswered,
       "NOERROR",
       {"2001:db8::2"},
       7},
      {"nxdomain",
       Reply(kNxDomain),
       Reply(kNxDomain),
       NameServerOutcome::kNotFound,
       "NXDOMAIN",
       {},
       5},
      {"no address of either family",
       Reply(kNoError),
       Reply(kNoError),
       NameServerOutcome::kNotFound,
       "NOERROR",
       {},
       5},
      {"nxdomain beats a refusal",
       Reply(kRefused),
       Reply(kNxDomain),
       NameServerOutcome::kNotFound,
       "NXDOMAIN",
       {},
       5},
      {"refused", Reply(kRefused), Reply(kRefused), NameServerOutcome::kRefused, "REFUSED", {}, 5},
      {"servfail, AAAA silent",
       Reply(kServFail, {}, 9),
       Silence(),
       NameServerOutcome::kRefused,
       "SERVFAIL",
       {},
       9},
      {"silent", Silence(3001), Silence(3002), NameServerOutcome::kNoAnswer, "", {}, 3002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NameServerAnswer answer = JudgeServer("198.18.0.53", c.a, c.aaaa);
    EXPECT_EQ(answer.server, "198.18.0.53");
    EXPECT_EQ(answer.outcome, c.outcome);
    EXPECT_EQ(answer.answer, c.answer);
    EXPECT_EQ(answer.addresses, c.addresses);
    EXPECT_DOUBLE_EQ(answer.ms, c.ms);
  }
  // Known codes get their names; any other code comes back as "RCODE" followed by its number.
  EXPECT_EQ(ResponseCodeText(4), "NOTIMP");
  EXPECT_EQ(ResponseCodeText(11), "RCODE11");
}

}  // namespace
}  // namespace host::linux_host::netdiag
