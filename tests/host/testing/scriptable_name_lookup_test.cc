// The name lookups of the scriptable library: they answer what the test scripted per host, on
// the main thread, and never after Stop.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scriptable_net_diagnostic.h"
#include "test_host.h"

namespace host::testing {
namespace {

NameLookupRecord AnsweredRecord() {
  NameLookupRecord record;
  record.servers.push_back(
      {"198.18.0.53", NameServerOutcome::kAnswered, "NOERROR", 4.5, {"198.18.2.2"}});
  return record;
}

class ScriptableNameLookupTest : public ::testing::Test {
 protected:
  ScriptableNameLookupTest() { InstallNetDiagnosticLibrary(&library_); }
  ~ScriptableNameLookupTest() override { InstallNetDiagnosticLibrary(nullptr); }

  // Starts a lookup of `host` through the free function; the records it answers go to records_.
  INameLookup* StartLookup(const std::string& host) {
    INameLookup* lookup = nullptr;
    EXPECT_EQ(NetDiagGetNameLookup(&lookup), kNetDiagOk);
    EXPECT_TRUE(lookup->Start(host, [this](const NameLookupRecord& r) { records_.push_back(r); }));
    return lookup;
  }

  TestHost host_;
  ScriptableNetDiagnostic library_;
  std::vector<NameLookupRecord> records_;
};

TEST_F(ScriptableNameLookupTest, AnswersTheScriptedRecordOnTheMainThreadOnly) {
  library_.set_name_lookup("meet.example.test", AnsweredRecord());
  StartLookup("meet.example.test");
  StartLookup("198.18.2.2");
  StartLookup("other.example.test");
  EXPECT_TRUE(records_.empty());  // never from inside Start

  host_.scheduler().RunUntilIdle();
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(records_[0].host, "meet.example.test");
  ASSERT_EQ(records_[0].servers.size(), 1u);
  EXPECT_EQ(records_[0].servers[0].addresses, std::vector<std::string>{"198.18.2.2"});
  EXPECT_EQ(records_[1].host, "198.18.2.2");
  EXPECT_TRUE(records_[1].literal);

  // An unscripted name waits for the test, and answers once.
  ScriptableNameLookup* waiting = library_.name_lookup_for("other.example.test");
  ASSERT_NE(waiting, nullptr);
  waiting->Deliver(AnsweredRecord());
  waiting->Deliver(AnsweredRecord());
  EXPECT_EQ(records_.size(), 3u);
}

TEST_F(ScriptableNameLookupTest, NoRecordAfterStopOrRelease) {
  library_.set_name_lookup("a.example.test", AnsweredRecord());
  library_.set_name_lookup("b.example.test", AnsweredRecord());
  StartLookup("a.example.test")->Stop();
  StartLookup("b.example.test")->Release();
  host_.scheduler().RunUntilIdle();
  EXPECT_TRUE(records_.empty());
  EXPECT_TRUE(library_.name_lookup_for("b.example.test")->released());
}

TEST_F(ScriptableNameLookupTest, RefusesWhatTheLinuxLibraryRefuses) {
  INameLookup* lookup = nullptr;
  ASSERT_EQ(NetDiagGetNameLookup(&lookup), kNetDiagOk);
  const auto ignore = [](const NameLookupRecord&) {};
  EXPECT_FALSE(lookup->Start("", ignore));
  EXPECT_FALSE(lookup->Start("a.example.test", nullptr));
  EXPECT_TRUE(lookup->Start("a.example.test", ignore));
  EXPECT_FALSE(lookup->Start("a.example.test", ignore));

  library_.set_name_lookup_error(kNetDiagUnavailable);
  INameLookup* refused = nullptr;
  EXPECT_EQ(NetDiagGetNameLookup(&refused), kNetDiagUnavailable);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(NetDiagGetNameLookup(nullptr), kNetDiagUnavailable);
}

}  // namespace
}  // namespace host::testing
