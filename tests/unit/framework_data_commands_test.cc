/*
 * Runs one table of store operations against two commands: History, held by the framework, and
 * LocalData, kept as JSON text in a policy. Per the case names, operation 0 gets, 1 updates, 2
 * overwrites, 3 deletes, and any other value is refused. Stores are seeded through the command
 * itself for History and through the policy store for LocalData. Each case is then compared by
 * reply code, payload and the store left behind.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "framework_command_test_base.h"

namespace diagnostic {
namespace {

// Policy under which LocalData's store is kept as wide-string JSON text.
constexpr kpref::PolicyId kLocalDataPolicy = 85;

// Ten keys k0..k9 with values 0..9.
Json::Value TenKeys() {
  Json::Value store(Json::objectValue);
  for (int i = 0; i < 10; ++i) store["k" + std::to_string(i)] = i;
  return store;
}

struct StoreCase {
  const char* name;
  Json::Value before;   // the store
  const char* params;   // "operation" and "data"
  int64_t code;         // of the reply
  Json::Value after;    // the store afterwards
  Json::Value payload;  // of a successful reply (null: not checked)
};

std::vector<StoreCase> StoreCases() {
  const auto object = [](const char* text) {
    Json::Value value;
    EXPECT_TRUE(host::ParseJsonText(text, &value));
    return value;
  };
  // Expected store after updating an existing key of a full store.
  Json::Value ten_plus_k0 = TenKeys();
  ten_plus_k0["k0"] = "new";
  // Traced rows: on a ten-key store, updating k0 succeeds, while adding k10 is refused with 106027
  // and leaves the store unchanged. Overwriting with eleven keys is refused the same way. Getting
  // listed keys "a" and "x" returns {"a":1,"x":null} and leaves "x":null in History. An update
  // takes an array of objects key by key, while an overwrite with an array leaves an empty object.
  return {
      {"get all", object(R"({"a":1,"b":[2]})"), R"({"operation":0})", 0,
       object(R"({"a":1,"b":[2]})"), object(R"({"a":1,"b":[2]})")},
      {"get listed, missing key becomes null", object(R"({"a":1,"b":2})"),
       R"({"operation":0,"data":{"a":0,"x":0}})", 0, object(R"({"a":1,"b":2,"x":null})"),
       object(R"({"a":1,"x":null})")},
      {"update from an array of objects", object(R"({"a":0})"),
       R"({"operation":1,"data":[{"a":1},{"b":{"c":2}}]})", 0, object(R"({"a":1,"b":{"c":2}})"),
       object("{}")},
      {"update of a full store, existing key", TenKeys(), R"({"operation":1,"data":{"k0":"new"}})",
       0, ten_plus_k0, object("{}")},
      {"update of a full store, new key", TenKeys(), R"({"operation":1,"data":{"k10":1}})", 106027,
       TenKeys(), Json::Value()},
      {"update without keys", object(R"({"a":1})"), R"({"operation":1,"data":{}})", 106026,
       object(R"({"a":1})"), Json::Value()},
      {"delete without keys", object(R"({"a":1})"), R"({"operation":3})", 106026,
       object(R"({"a":1})"), Json::Value()},
      {"delete listed and absent keys", object(R"({"a":1,"b":2})"),
       R"({"operation":3,"data":{"a":0,"zz":0}})", 0, object(R"({"b":2})"), object("{}")},
      {"overwrite", object(R"({"a":1})"), R"({"operation":2,"data":{"b":2}})", 0,
       object(R"({"b":2})"), object("{}")},
      {"overwrite with nothing empties", object(R"({"a":1})"), R"({"operation":2,"data":{}})", 0,
       object("{}"), object("{}")},
      {"overwrite with an array leaves an empty object", object(R"({"a":1})"),
       R"({"operation":2,"data":[{"b":2}]})", 0, object("{}"), object("{}")},
      {"overwrite with eleven keys", object(R"({"a":1})"),
       R"({"operation":2,"data":{"a":0,"b":0,"c":0,"d":0,"e":0,"f":0,"g":0,"h":0,"i":0,"j":0,"k":0}})",
       106027, object(R"({"a":1})"), Json::Value()},
      {"unknown operation", object(R"({"a":1})"), R"({"operation":4,"data":{"a":2}})", 106024,
       object(R"({"a":1})"), Json::Value()},
  };
}

class FrameworkDataCommandsTest : public FrameworkCommandTest {
 protected:
  // Drives History to `before` through the command itself.
  void SeedHistory(const Json::Value& before) {
    Json::Value params(Json::objectValue);
    params["operation"] = 2;
    params["data"] = before;
    ASSERT_EQ(OnlyCode(Send("History", params)), 0);
  }

  // Reads through a get of everything; indexing [0] assumes exactly one reply was posted.
  Json::Value History() { return Send("History", Object(R"({"operation":0})"))[0]["payload"]; }

  void SeedLocalData(const Json::Value& before) {
    // Writes the store as compact JSON converted to a wide string, as LocalData reads it.
    host_.policy_store().SetString(
        kLocalDataPolicy, ruv_str_convert::Utf8ToWide(host::WriteCompactJson(before)), false);
  }

  Json::Value LocalData() {
    Ruv::CStringW text;
    Json::Value stored;
    EXPECT_TRUE(host_.policy_store().QueryString(kLocalDataPolicy, &text, nullptr));
    EXPECT_TRUE(host::ParseJsonText(ruv_str_convert::WideToUtf8(text), &stored));
    return stored;
  }
};

TEST_F(FrameworkDataCommandsTest, HistoryOperations) {
  for (const StoreCase& c : StoreCases()) {
    SCOPED_TRACE(c.name);
    SeedHistory(c.before);
    const std::vector<Json::Value> posted = Send("History", Object(c.params));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["code"].asInt64(), c.code);
    if (!c.payload.isNull()) {
      EXPECT_EQ(posted[0]["payload"], c.payload);
    }
    EXPECT_EQ(History(), c.after);
  }
}

// Reuses the History table; LocalData differs only in the extra dataViewStatus of a get and in
// what a get leaves stored.
TEST_F(FrameworkDataCommandsTest, LocalDataOperationsPersistInThePolicy) {
  for (const StoreCase& c : StoreCases()) {
    SCOPED_TRACE(c.name);
    SeedLocalData(c.before);
    const std::vector<Json::Value> posted = Send("LocalData", Object(c.params));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["code"].asInt64(), c.code);
    Json::Value payload = c.payload;
    // In this fixture the status flag reads false, so each get payload gains dataViewStatus false.
    if (!payload.isNull() && Object(c.params)["operation"].asInt() == 0) {
      payload["dataViewStatus"] = false;
    }
    if (!payload.isNull()) {
      EXPECT_EQ(posted[0]["payload"], payload);
    }
    // A get changes nothing that is stored, not even the null of a missing key.
    EXPECT_EQ(LocalData(), Object(c.params)["operation"].asInt() == 0 ? c.before : c.after);
  }
}

// Rebuilds the framework while no policy provider is installed, then restores the provider before
// attaching. With boolean policy 91 set true, a get reports dataViewStatus true next to the stored
// keys.
TEST_F(FrameworkDataCommandsTest, LocalDataGetReportsDataViewStatus) {
  framework_->DetachWebview(Ruv::CStringW());
  framework_.reset();
  host::InstallPolicyProvider(nullptr);
  framework_ = std::make_shared<DiagnosticFramework>();
  host::InstallPolicyProvider(&host_.policy_store());
  framework_->AttachWebview(host::testing::TestHost::kWebViewId);
  host_.policy_store().SetBoolean(91, true, false);
  SeedLocalData(Object(R"({"tipClosed":true})"));

  const std::vector<Json::Value> posted = Send("LocalData", Object(R"({"operation":0})"));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["payload"], Object(R"({"tipClosed":true,"dataViewStatus":true})"));
}

// Unparsable stored text counts as an empty store, so an update leaves only the new key.
TEST_F(FrameworkDataCommandsTest, LocalDataTreatsBrokenTextAsEmptyStore) {
  host_.policy_store().SetString(kLocalDataPolicy, L"{not json", false);
  EXPECT_EQ(OnlyCode(Send("LocalData", Object(R"({"operation":1,"data":{"a":1}})"))), 0);
  EXPECT_EQ(LocalData(), Object(R"({"a":1})"));
}

// With user updates failing, the reply is 106037 and the stored text keeps its old content.
TEST_F(FrameworkDataCommandsTest, LocalDataWriteFailureIsReported) {
  SeedLocalData(Object(R"({"k":1})"));
  host_.policy_store().set_fail_user_updates(true);
  EXPECT_EQ(OnlyCode(Send("LocalData", Object(R"({"operation":1,"data":{"a":1}})"))), 106037);
  EXPECT_EQ(LocalData(), Object(R"({"k":1})"));
}

// ClearHistory empties History and leaves LocalData's policy text untouched.
TEST_F(FrameworkDataCommandsTest, ClearHistoryEmptiesOnlyHistory) {
  SeedHistory(Object(R"({"url":"a.test"})"));
  SeedLocalData(Object(R"({"tip":1})"));
  framework_->ClearHistory();
  EXPECT_EQ(History(), Object("{}"));
  EXPECT_EQ(LocalData(), Object(R"({"tip":1})"));
}

}  // namespace
}  // namespace diagnostic
