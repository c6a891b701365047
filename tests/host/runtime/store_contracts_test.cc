// The promises of the policy-store, app-context and memory-log contracts, run against the test
// doubles and the Linux services alike, so the two cannot drift apart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "memory_app_context.h"
#include "memory_policy_store.h"
#include "recording_memory_log.h"
#include "stores/app_context_file.h"
#include "stores/policy_store_file.h"
#include "system/memory_log.h"
#include "temp_home.h"

namespace host::linux_host {
namespace {

using ::testing::ElementsAre;
using Ids = std::set<kpref::PolicyId>;

class RecordingObserver : public kpref::IPolicyUpdateObserver {
 public:
  void OnPolicyUpdate(const Ids& changed) override {
    calls.push_back(changed);
    if (on_update) on_update();
  }
  std::vector<Ids> calls;
  std::function<void()> on_update;
};

// Each side gives the contract object and the administrator's way to make a value mandatory.
struct FilePolicySide {
  kpref::IPolicyProvider& store() { return file; }
  void SetMandatory(kpref::PolicyId id, bool value) {
    file.SetPolicy(id, Json::Value(value), true);
  }

  TempHome home;
  PolicyStoreFile file{home.path()};
};

struct MemoryPolicySide {
  kpref::IPolicyProvider& store() { return memory; }
  void SetMandatory(kpref::PolicyId id, bool value) { memory.SetBoolean(id, value, true); }

  host::testing::MemoryPolicyStore memory;
};

template <typename Side>
class PolicyStoreContractTest : public ::testing::Test {
 protected:
  Side side_;
  kpref::IPolicyProvider& store_ = side_.store();
};

using PolicySides = ::testing::Types<FilePolicySide, MemoryPolicySide>;
TYPED_TEST_SUITE(PolicyStoreContractTest, PolicySides);

TYPED_TEST(PolicyStoreContractTest, UserValuesReadBackWithTheirTypeOnly) {
  kpref::IPolicyProvider& store = this->store_;
  bool flag = false;
  Ruv::CStringW text;
  EXPECT_FALSE(store.QueryBoolean(91, &flag, nullptr));  // unset
  ASSERT_TRUE(store.UpdateUserBoolean(91, true, nullptr));
  ASSERT_TRUE(store.UpdateUserString(85, L"{\"k\":\"\u00e9\"}", nullptr));

  bool mandatory = true;
  EXPECT_TRUE(store.QueryBoolean(91, &flag, &mandatory));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(mandatory);
  EXPECT_TRUE(store.QueryString(85, &text, nullptr));
  EXPECT_EQ(text, L"{\"k\":\"\u00e9\"}");
  EXPECT_FALSE(store.QueryString(91, &text, nullptr));  // a boolean is not a text
  EXPECT_FALSE(store.QueryBoolean(85, &flag, nullptr));
}

TYPED_TEST(PolicyStoreContractTest, AMandatoryValueRefusesUserUpdatesAndTellsNoOne) {
  kpref::IPolicyProvider& store = this->store_;
  this->side_.SetMandatory(92, false);
  RecordingObserver watcher;
  ASSERT_TRUE(store.AddPolicyObserver(&watcher, {92}, 0, 0));

  EXPECT_FALSE(store.UpdateUserBoolean(92, true, nullptr));
  EXPECT_FALSE(store.UpdateUserString(92, L"text", nullptr));
  bool flag = true, mandatory = false;
  EXPECT_TRUE(store.QueryBoolean(92, &flag, &mandatory));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(mandatory);
  EXPECT_TRUE(watcher.calls.empty());
}

TYPED_TEST(PolicyStoreContractTest, ObserversHearRealChangesOfTheirIdsExceptTheSkippedOne) {
  kpref::IPolicyProvider& store = this->store_;
  RecordingObserver watcher, skipped, unrelated;
  ASSERT_TRUE(store.AddPolicyObserver(&watcher, {91}, 0, 0));
  ASSERT_TRUE(store.AddPolicyObserver(&watcher, {92}, 0, 0));  // widens, no second entry
  ASSERT_TRUE(store.AddPolicyObserver(&skipped, {91, 92}, 0, 0));
  ASSERT_TRUE(store.AddPolicyObserver(&unrelated, {85}, 0, 0));
  EXPECT_FALSE(store.AddPolicyObserver(nullptr, {91}, 0, 0));

  store.UpdateUserBoolean(91, true, &skipped);
  store.UpdateUserBoolean(91, true, nullptr);  // no change, no news
  store.UpdateUserBoolean(92, true, nullptr);
  store.RemovePolicyObserver(&watcher);
  store.UpdateUserBoolean(91, false, nullptr);

  EXPECT_THAT(watcher.calls, ElementsAre(Ids{91}, Ids{92}));
  EXPECT_THAT(skipped.calls, ElementsAre(Ids{92}, Ids{91}));
  EXPECT_TRUE(unrelated.calls.empty());
}

TYPED_TEST(PolicyStoreContractTest, AnObserverMayRemoveItselfAndOthersWhileBeingTold) {
  kpref::IPolicyProvider& store = this->store_;
  RecordingObserver first, second;
  first.on_update = [&] {
    store.RemovePolicyObserver(&first);
    store.RemovePolicyObserver(&second);
  };
  store.AddPolicyObserver(&first, {91}, 0, 0);
  store.AddPolicyObserver(&second, {91}, 0, 0);
  store.UpdateUserBoolean(91, true, nullptr);
  store.UpdateUserBoolean(91, false, nullptr);
  EXPECT_EQ(first.calls.size(), 1u);
  EXPECT_TRUE(second.calls.empty());
}

struct FileContextSide {
  Ruv::ITSLAppContext& context() { return file; }
  TempHome home;
  AppContextFile file{home.path()};
};

struct MemoryContextSide {
  Ruv::ITSLAppContext& context() { return memory; }
  host::testing::MemoryAppContext memory;
};

template <typename Side>
class AppContextContractTest : public ::testing::Test {
 protected:
  Side side_;
  Ruv::ITSLAppContext& context_ = side_.context();
};

using ContextSides = ::testing::Types<FileContextSide, MemoryContextSide>;
TYPED_TEST_SUITE(AppContextContractTest, ContextSides);

TYPED_TEST(AppContextContractTest, ValuesReadBackBySectionAndKey) {
  Ruv::ITSLAppContext& context = this->context_;
  EXPECT_EQ(context.SetKeyValue(L"minMemlogLevel", L"info", L"KorvoChat"), 1);
  EXPECT_EQ(context.SetKeyValue(L"minMemlogLevel", L"d\u00e9bug \U0001F600", L"KorvoChat"), 1);
  EXPECT_EQ(context.SetKeyValue(L"minMemlogLevel", L"other section", L"Other"), 1);

  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* expected;  // empty: unset
  };
  const Case cases[] = {
      {L"KorvoChat", L"minMemlogLevel", L"d\u00e9bug \U0001F600"},  // the last write counts
      {L"Other", L"minMemlogLevel", L"other section"},
      {L"KorvoChat", L"never.set", L""},
      {L"NoSuchSection", L"minMemlogLevel", L""},
  };
  for (const Case& c : cases) {
    Ruv::CStringW value = L"stale";
    EXPECT_TRUE(context.GetKeyValue(c.key, &value, c.section));
    EXPECT_EQ(value, c.expected) << ruv_str_convert::WideToUtf8(c.section);
  }
  EXPECT_FALSE(context.GetKeyValue(L"minMemlogLevel", nullptr, L"KorvoChat"));
}

struct LinuxLogSide {
  tsl::IMemoryLog& log() { return memory; }
  TempHome home;
  MemoryLog memory{home.path()};
};

struct RecordingLogSide {
  tsl::IMemoryLog& log() { return recording; }
  TempHome home;
  host::testing::RecordingMemoryLog recording;
};

template <typename Side>
class MemoryLogContractTest : public ::testing::Test {
 protected:
  // Dumps the log and reads the dump back, a line at a time.
  std::vector<std::string> DumpedLines() {
    const std::string path = side_.home.File("dump.log");
    EXPECT_TRUE(log_.DumpToFile(path));
    std::istringstream text(side_.home.Read(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  Side side_;
  tsl::IMemoryLog& log_ = side_.log();
};

using LogSides = ::testing::Types<LinuxLogSide, RecordingLogSide>;
TYPED_TEST_SUITE(MemoryLogContractTest, LogSides);

TYPED_TEST(MemoryLogContractTest, TheLevelReadsBackAsSet) {
  for (const int32_t level : {tsl::kMemFatal, tsl::kMemInfo, tsl::kMemAll}) {
    this->log_.SetCurrentLogLevel(level);
    EXPECT_EQ(this->log_.GetCurrentLogLevel(), level);
  }
}

TYPED_TEST(MemoryLogContractTest, ADumpHoldsEveryKeptLineInOrderOrNothingAtAll) {
  tsl::IMemoryLog& log = this->log_;
  log.SetCurrentLogLevel(tsl::kMemAll);
  log.Write(1066, tsl::kMemError, "first");
  log.Write(1066, tsl::kMemInfo, "second");
  EXPECT_THAT(this->DumpedLines(),
              ElementsAre(::testing::EndsWith("first"), ::testing::EndsWith("second")));

  EXPECT_FALSE(log.DumpToFile(this->side_.home.File("no/such/folder/dump.log")));
  EXPECT_EQ(this->side_.home.Names(), std::set<std::string>{"dump.log"});
}

TYPED_TEST(MemoryLogContractTest, ADumpHoldsTheLinesThatPassedTheLevelWhenWritten) {
  tsl::IMemoryLog& log = this->log_;
  log.SetCurrentLogLevel(tsl::kMemError);
  log.Write(1066, tsl::kMemInfo, "info while errors only");
  log.Write(1066, tsl::kMemError, "error while errors only");
  log.SetCurrentLogLevel(tsl::kMemAll);
  log.Write(1066, tsl::kMemDebug, "debug while all");
  log.SetCurrentLogLevel(tsl::kMemFatal);  // a later level takes nothing back
  EXPECT_THAT(this->DumpedLines(),
              ::testing::ElementsAre(::testing::EndsWith("error while errors only"),
                                     ::testing::EndsWith("debug while all")));
}

TYPED_TEST(MemoryLogContractTest, EachEntryIsOneLineWithoutCredentials) {
  tsl::IMemoryLog& log = this->log_;
  log.Write(1066, tsl::kMemError, "visit https://alice:secret@example.test/x failed\r\nretry");
  EXPECT_THAT(this->DumpedLines(), ::testing::ElementsAre(::testing::EndsWith(
                                       "visit https://***@example.test/x failed\\r\\nretry")));
}

}  // namespace
}  // namespace host::linux_host
