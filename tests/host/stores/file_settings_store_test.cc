/*
 * Tests the Linux file-backed stores: AppContextFile keeps sectioned wide-string settings in
 * settings.json, and PolicyStoreFile keeps boolean and string policies with a mandatory flag in
 * policies.json. Each test opens stores on a temporary home, writes through them, and then opens
 * fresh stores on the same directory to see what reached disk. Files that cannot be read at all
 * are moved aside with a ".corrupt-" name, while single bad entries are dropped and reported on
 * stderr. Several stores sharing one file, in one process and across forked processes, must keep
 * each other's changes. Others() checks that no extra file was left behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stores/app_context_file.h"
#include "stores/policy_store_file.h"
#include "temp_home.h"

namespace host::linux_host {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// The settings section used by most calls below.
constexpr wchar_t kSection[] = L"KorvoChat";

// Keeps each set passed to OnPolicyUpdate, in call order, so a test can check exactly which
// notifications arrived.
class RecordingObserver : public kpref::IPolicyUpdateObserver {
 public:
  void OnPolicyUpdate(const std::set<kpref::PolicyId>& changed) override {
    calls.push_back(changed);
  }
  std::vector<std::set<kpref::PolicyId>> calls;
};

class FileSettingsStoreTest : public ::testing::Test {
 protected:
  // The names in the home besides `expected`: leftovers such as temporary files.
  std::set<std::string> Others(const std::set<std::string>& expected) {
    // Collects every name in the home that is not expected. An empty result means only the store
    // files exist.
    std::set<std::string> others;
    for (const std::string& name : home_.Names()) {
      if (expected.count(name) == 0) others.insert(name);
    }
    return others;
  }

  // A fresh temporary directory for each test.
  TempHome home_;
};

// The first store lives in its own block and is destroyed before the second opens, so the second
// sees only what reached the file.
TEST_F(FileSettingsStoreTest, AppContextSettingsSurviveARestart) {
  {
    AppContextFile context(home_.path());
    EXPECT_EQ(context.GetHomeFolder(), ruv_str_convert::Utf8ToWide(home_.path()));
    EXPECT_NE(context.SetKeyValue(L"enable.memlog.file", L"true", kSection), 0);
    // The value includes an accented letter and a character outside the basic plane, to check that
    // the wide-to-UTF-8 round trip keeps both.
    EXPECT_NE(context.SetKeyValue(L"minMemlogLevel", L"d\u00e9bug \U0001F600", kSection), 0);
    // The same key in another section is stored separately and must not overwrite the KorvoChat
    // value.
    EXPECT_NE(context.SetKeyValue(L"enable.memlog.file", L"other section", L"Other"), 0);
  }
  AppContextFile context(home_.path());
  // Preset to "stale" so the test shows that a getter clears the output when a key is absent.
  Ruv::CStringW value = L"stale";
  EXPECT_TRUE(context.GetKeyValue(L"enable.memlog.file", &value, kSection));
  EXPECT_EQ(value, L"true");
  EXPECT_TRUE(context.GetKeyValue(L"minMemlogLevel", &value, kSection));
  EXPECT_EQ(value, L"d\u00e9bug \U0001F600");
  EXPECT_TRUE(context.GetKeyValue(L"enable.memlog.file", &value, L"Other"));
  EXPECT_EQ(value, L"other section");
  // A missing key or section still returns true, with an empty value rather than a failure.
  EXPECT_TRUE(context.GetKeyValue(L"never.set", &value, kSection));
  EXPECT_EQ(value, L"");
  EXPECT_TRUE(context.GetKeyValue(L"enable.memlog.file", &value, L"NoSuchSection"));
  EXPECT_EQ(value, L"");
  // Saving leaves only settings.json, with no temporary files behind it.
  EXPECT_EQ(Others({"settings.json"}), std::set<std::string>{});
}

TEST_F(FileSettingsStoreTest, PoliciesSurviveARestartWithTheirTypeAndMandatoryFlag) {
  {
    PolicyStoreFile store(home_.path());
    bool value = true;
    // Queries of unset policies return false.
    EXPECT_FALSE(store.QueryBoolean(91, &value, nullptr));  // unset by default
    EXPECT_FALSE(store.QueryBoolean(92, &value, nullptr));
    EXPECT_TRUE(store.UpdateUserBoolean(91, true, nullptr));
    // Set via SetPolicy as mandatory, whereas 91 is set through the user path and so reads back as
    // not mandatory.
    EXPECT_TRUE(store.SetPolicy(92, Json::Value(false), /*mandatory=*/true));
    EXPECT_TRUE(store.UpdateUserString(85, L"{\"k\":\"\u00e9\"}", nullptr));
    // An integer value is refused, so 93 stays unset.
    EXPECT_FALSE(store.SetPolicy(93, Json::Value(3), false));
  }
  PolicyStoreFile store(home_.path());
  bool value = false, mandatory = true;
  EXPECT_TRUE(store.QueryBoolean(91, &value, &mandatory));
  EXPECT_TRUE(value);
  EXPECT_FALSE(mandatory);
  EXPECT_TRUE(store.QueryBoolean(92, &value, &mandatory));
  EXPECT_FALSE(value);
  EXPECT_TRUE(mandatory);
  Ruv::CStringW text;
  EXPECT_TRUE(store.QueryString(85, &text, nullptr));
  EXPECT_EQ(text, L"{\"k\":\"\u00e9\"}");
  // A query of the wrong type fails instead of converting the value.
  EXPECT_FALSE(store.QueryString(91, &text, nullptr));  // a boolean is not a string
  EXPECT_FALSE(store.QueryBoolean(85, &value, nullptr));
  EXPECT_FALSE(store.QueryBoolean(93, &value, nullptr));

  // The user cannot override a mandatory policy.
  EXPECT_FALSE(store.UpdateUserBoolean(92, true, nullptr));
  // The refused user update leaves the mandatory false in place.
  EXPECT_TRUE(store.QueryBoolean(92, &value, nullptr));
  EXPECT_FALSE(value);
  EXPECT_EQ(Others({"policies.json"}), std::set<std::string>{});
}

// Each content is either unparseable JSON, or valid JSON whose top level is not an object. Each
// one makes the store start empty and renames the file to its name plus ".corrupt-" plus a suffix,
// keeping its bytes. Opening the stores creates no new file, so exactly one name remains.
TEST_F(FileSettingsStoreTest, UnreadableFilesAreMovedAsideAndTheStoresStartEmpty) {
  struct Case {
    const char* file;
    const char* content;
  };
  const Case cases[] = {
      {"settings.json", "{\"KorvoChat\": {\"key\": "},
      {"settings.json", ""},
      {"settings.json", "[]"},
      {"policies.json", "\"91\""},
      {"policies.json", "{} trailing"},
  };
  for (const Case& c : cases) {
    // Each case gets its own home, so leftovers from one case cannot affect the next.
    TempHome home;
    home.Write(c.file, c.content);
    AppContextFile context(home.path());
    PolicyStoreFile store(home.path());

    Ruv::CStringW value;
    // Only the output is checked; it must come back empty.
    context.GetKeyValue(L"key", &value, kSection);
    EXPECT_EQ(value, L"") << c.content;
    bool flag;
    EXPECT_FALSE(store.QueryBoolean(91, &flag, nullptr)) << c.content;
    const std::set<std::string> names = home.Names();
    ASSERT_EQ(names.size(), 1u) << c.content;
    EXPECT_THAT(*names.begin(), StartsWith(std::string(c.file) + ".corrupt-"));
    EXPECT_EQ(home.Read(home.File(*names.begin())), c.content);
  }
}

// One entry of the wrong type is dropped while its siblings load. Examples are a boolean setting,
// a section that is not an object, an integer policy value, a non-numeric policy id, a non-boolean
// mandatory flag, and an unknown field. The stderr report names the key path and the file's path.
TEST_F(FileSettingsStoreTest, AWronglyTypedValueIsDroppedAloneAndReportedWithItsKey) {
  struct Case {
    const char* file;
    const char* content;
    const char* reported;  // the key named on stderr
  };
  const Case cases[] = {
      {"settings.json",
       R"({"KorvoChat": {"enable.memlog.file": true, "key": "kept"}, "Other": {"key": "kept"}})",
       "\"KorvoChat/enable.memlog.file\""},
      {"settings.json", R"({"KorvoChat": {"key": "kept"}, "Other": {"key": "kept"}, "Bad": 3})",
       "\"Bad\""},
      {"policies.json", R"({"91": {"value": 1}, "85": {"value": "kept"}, "92": {"value": true}})",
       "\"91\""},
      {"policies.json",
       R"({"x91": {"value": true}, "85": {"value": "kept"}, "92": {"value": true}})", "\"x91\""},
      {"policies.json",
       R"({"91": {"value": true, "mandatory": 1}, "85": {"value": "kept"}, "92": {"value": true}})",
       "\"91\""},
      {"policies.json",
       R"({"91": {"value": false, "extra": 1}, "85": {"value": "kept"}, "92": {"value": true}})",
       "\"91/extra\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    TempHome home;
    home.Write(c.file, c.content);
    ::testing::internal::CaptureStderr();
    AppContextFile context(home.path());
    PolicyStoreFile store(home.path());
    // The report is written while the stores load, so capturing around the two constructors is
    // enough.
    const std::string said = ::testing::internal::GetCapturedStderr();

    if (std::string(c.file) == "settings.json") {
      Ruv::CStringW value;
      context.GetKeyValue(L"key", &value, kSection);
      EXPECT_EQ(value, L"kept");
      context.GetKeyValue(L"key", &value, L"Other");
      EXPECT_EQ(value, L"kept");
      // Writing keeps the good values too.
      EXPECT_NE(context.SetKeyValue(L"new", L"value", kSection), 0);
      // A newly opened store reads the rewritten file, and the "Other" value is still there after
      // the save caused by SetKeyValue.
      EXPECT_EQ(AppContextFile(home.path()).GetKeyValue(L"key", &value, L"Other"), true);
      EXPECT_EQ(value, L"kept");
    } else {
      Ruv::CStringW text;
      EXPECT_TRUE(store.QueryString(85, &text, nullptr));
      EXPECT_EQ(text, L"kept");
      bool flag = false;
      EXPECT_TRUE(store.QueryBoolean(92, &flag, nullptr));
      EXPECT_TRUE(flag);
    }
    EXPECT_NE(said.find(c.reported), std::string::npos) << said;
    EXPECT_NE(said.find(home.File(c.file)), std::string::npos) << said;
    EXPECT_EQ(home.Names(), std::set<std::string>{c.file});  // nothing moved aside
  }
}

// Two instances of each store on one file in one process. Each write must reach the file and be
// seen by the other instance, and neither save may overwrite the other's earlier change.
TEST_F(FileSettingsStoreTest, TwoStoresOnOneFileKeepEachOthersChanges) {
  AppContextFile first_context(home_.path());
  AppContextFile second_context(home_.path());
  PolicyStoreFile first_store(home_.path());
  PolicyStoreFile second_store(home_.path());
  RecordingObserver watcher;
  second_store.AddPolicyObserver(&watcher, {91}, 0, 0);

  ASSERT_NE(first_context.SetKeyValue(L"minMemlogLevel", L"dbg", kSection), 0);
  ASSERT_NE(second_context.SetKeyValue(L"enable.memlog.file", L"true", kSection), 0);
  ASSERT_TRUE(first_store.UpdateUserString(85, L"{\"a\":1}", nullptr));
  ASSERT_TRUE(second_store.UpdateUserBoolean(91, true, nullptr));
  ASSERT_TRUE(first_store.SetPolicy(92, Json::Value(false), /*mandatory=*/true));
  // Refused because the other instance has just made 92 mandatory.
  EXPECT_FALSE(second_store.UpdateUserBoolean(92, true, nullptr));
  // Each reads what the other wrote without a restart.
  Ruv::CStringW seen;
  second_context.GetKeyValue(L"minMemlogLevel", &seen, kSection);
  EXPECT_EQ(seen, L"dbg");
  EXPECT_TRUE(second_store.QueryString(85, &seen, nullptr));
  EXPECT_EQ(seen, L"{\"a\":1}");

  // Fresh stores read the file, which must hold the writes of both instances.
  AppContextFile context(home_.path());
  Ruv::CStringW value;
  context.GetKeyValue(L"minMemlogLevel", &value, kSection);
  EXPECT_EQ(value, L"dbg");
  context.GetKeyValue(L"enable.memlog.file", &value, kSection);
  EXPECT_EQ(value, L"true");
  PolicyStoreFile store(home_.path());
  EXPECT_TRUE(store.QueryString(85, &value, nullptr));
  EXPECT_EQ(value, L"{\"a\":1}");
  bool flag = false, mandatory = false;
  EXPECT_TRUE(store.QueryBoolean(91, &flag, nullptr));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(store.QueryBoolean(92, &flag, &mandatory));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(mandatory);
  // Only policy 91 was registered, so the changes to 85 and 92 cause no call. The single update to
  // 91 causes exactly one.
  EXPECT_THAT(watcher.calls, ElementsAre(std::set<kpref::PolicyId>{91}));
}

// Three forked children each write 40 settings named "p<p>k<i>" and 40 policies with id 1000 * (p
// + 1) + i. For example, p = 1 and i = 5 gives "p1k5" and 2005, so no two children share a key or
// an id. The parent counts every entry that did not survive.
TEST_F(FileSettingsStoreTest, ConcurrentProcessesLoseNoChange) {
  constexpr int kProcesses = 3;
  constexpr int kChanges = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each process holds its stores from the start, as a running korvo-diag does.
      AppContextFile context(home_.path());
      PolicyStoreFile store(home_.path());
      bool all = true;
      for (int i = 0; i < kChanges; ++i) {
        const std::wstring key = L"p" + std::to_wstring(p) + L"k" + std::to_wstring(i);
        // The call comes before `&& all`, so every change is tried even after a failure.
        all = context.SetKeyValue(key.c_str(), L"v", kSection) != 0 && all;
        all = store.UpdateUserBoolean(1000 * (p + 1) + i, true, nullptr) && all;
      }
      // _exit skips atexit handlers and static destructors, so the child leaves without running
      // the test framework's shutdown. The status tells the parent whether any write failed.
      _exit(all ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  AppContextFile context(home_.path());
  PolicyStoreFile store(home_.path());
  int missing = 0;
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kChanges; ++i) {
      const std::wstring key = L"p" + std::to_wstring(p) + L"k" + std::to_wstring(i);
      Ruv::CStringW value;
      context.GetKeyValue(key.c_str(), &value, kSection);
      bool flag = false;
      if (value != L"v" || !store.QueryBoolean(1000 * (p + 1) + i, &flag, nullptr)) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
  // No extra file is left in the home once the processes have finished.
  EXPECT_EQ(Others({"settings.json", "policies.json"}), std::set<std::string>{});
}

// The stores open on an empty directory, which is then removed, so every later save fails.
TEST_F(FileSettingsStoreTest, FailedSaveKeepsTheOldValues) {
  const std::string home = home_.File("gone");
  std::filesystem::create_directory(home);
  AppContextFile context(home);
  PolicyStoreFile store(home);
  RecordingObserver watcher;
  store.AddPolicyObserver(&watcher, {85}, 0, 0);
  std::filesystem::remove(home);

  // A failed save returns 0 and does not keep the value in memory either.
  EXPECT_EQ(context.SetKeyValue(L"key", L"value", kSection), 0);
  Ruv::CStringW value;
  context.GetKeyValue(L"key", &value, kSection);
  EXPECT_EQ(value, L"");
  EXPECT_FALSE(store.UpdateUserString(85, L"{}", nullptr));
  EXPECT_FALSE(store.QueryString(85, &value, nullptr));
  // No notification is sent for a change that was not saved.
  EXPECT_TRUE(watcher.calls.empty());
}

}  // namespace
}  // namespace host::linux_host
