// The promises of the host modules the diagnostics module finds through the message queue (the
// PT application, the network module, the business-unit hub), run against the unit tests'
// doubles and the Linux modules alike, so the two cannot drift apart.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "business_unit_app.h"
#include "http/http_engine.h"
#include "interface_module_double.h"
#include "knet/net_event_record.h"
#include "knet/request_lifecycle_monitor.h"
#include "modules/business_units.h"
#include "modules/knet_module.h"
#include "modules/pt_app_module.h"
#include "net_event_record_double.h"
#include "pt/pt_app_api.h"
#include "request_lifecycle_monitor_double.h"
#include "scripted_pt_app.h"
#include "side_contract_test.h"
#include "temp_home.h"

namespace host::linux_host {
namespace {

// What the application answers; each side is told in its own way.
struct PtConfig {
  bool logined;
  bool account;
  bool sip_phone;
  bool busy;
  std::string whiteboard_home;  // empty: none
};

const PtConfig kPtConfigs[] = {
    {true, true, true, false, "https://board.example.test/home"},
    {false, false, false, true, ""},
};

struct LinuxPtAppSide {
  explicit LinuxPtAppSide(const PtConfig& c) {
    auto flag = [](bool value) { return value ? "true" : "false"; };
    home.Write(PtAppModule::kConfigFile,
               std::string("{\"logined\": ") + flag(c.logined) +
                   ", \"account\": " + flag(c.account) + ", \"sipPhone\": " + flag(c.sip_phone) +
                   ", \"busy\": " + flag(c.busy) + ", \"whiteboardHome\": \"" + c.whiteboard_home +
                   "\"}");
    module = std::make_unique<PtAppModule>(home.path(), nullptr, &engine, nullptr);
  }
  Ruv::IRuvMessageQueueClient& client() { return *module; }

  TempHome home;
  HttpEngine engine{[](std::function<void()>) {}};
  std::unique_ptr<PtAppModule> module;
};

struct ScriptedPtAppSide {
  explicit ScriptedPtAppSide(const PtConfig& c) {
    app.logined = c.logined;
    app.has_account = c.account;
    app.sip_phone = c.sip_phone;
    app.busy = c.busy;
    app.whiteboard_home = ruv_str_convert::Utf8ToWide(c.whiteboard_home);
  }
  Ruv::IRuvMessageQueueClient& client() { return app; }

  host::testing::ScriptedPtApp app;
};

template <typename Side>
class PtAppContractTest : public ::testing::Test {};

using PtAppSides = ::testing::Types<LinuxPtAppSide, ScriptedPtAppSide>;
TYPED_TEST_SUITE(PtAppContractTest, PtAppSides);

TYPED_TEST(PtAppContractTest, AnswersWhatTheApplicationKnows) {
  for (const PtConfig& c : kPtConfigs) {
    SCOPED_TRACE(c.whiteboard_home);
    TypeParam side(c);
    Ruv::IRuvMessageQueueClient& client = side.client();
    EXPECT_STREQ(client.GetModuleName(), pt::kPTAppModuleId);
    EXPECT_EQ(client.QueryInterface(nullptr), nullptr);
    EXPECT_EQ(client.QueryInterface(kNet::kNetEventRecordClassId), nullptr);
    auto* app = static_cast<pt::ITLPTAppAPI*>(client.QueryInterface(pt::kPTAppApiClassId));
    ASSERT_NE(app, nullptr);

    EXPECT_EQ(app->IsLogined(), c.logined);
    EXPECT_EQ(app->IsBusy(), c.busy);
    EXPECT_NE(app->GetDomainService(), nullptr);
    pt::IUserAccount* account = app->GetUserAccount();
    ASSERT_EQ(account != nullptr, c.account);
    if (account != nullptr) {
      EXPECT_EQ(account->SupportsSipPhone(), c.sip_phone);
    }
    pt::IWhiteboard* whiteboard = app->GetWhiteboard();
    ASSERT_EQ(whiteboard != nullptr, !c.whiteboard_home.empty());
    if (whiteboard != nullptr) {
      EXPECT_EQ(ruv_str_convert::WideToUtf8(whiteboard->GetHomeUrl()), c.whiteboard_home);
    }
    EXPECT_FALSE(app->ConvertPhoneTestResponse("{}", nullptr));
    std::string text;
    EXPECT_TRUE(app->ConvertPhoneTestResponse("{}", &text));
  }
}

// The network module hands out exactly the interfaces put in place.
struct LinuxKNetSide {
  LinuxKNetSide(kNet::INetEventRecordAPI* records, kNet::IRequestLifecycleMonitor* monitor)
      : module(records, monitor) {}
  Ruv::IRuvMessageQueueClient& client() { return module; }

  KNetModule module;
};

struct InterfaceModuleSide {
  InterfaceModuleSide(kNet::INetEventRecordAPI* records, kNet::IRequestLifecycleMonitor* monitor)
      : module(kNet::kNetModuleId) {
    module.SetInterface(kNet::kNetEventRecordClassId, records);
    module.SetInterface(kNet::kRequestLifecycleMonitorClassId, monitor);
  }
  Ruv::IRuvMessageQueueClient& client() { return module; }

  host::testing::InterfaceModuleDouble module;
};

template <typename Side>
class KNetModuleContractTest : public ::testing::Test {};

using KNetSides = ::testing::Types<LinuxKNetSide, InterfaceModuleSide>;
TYPED_TEST_SUITE(KNetModuleContractTest, KNetSides);

TYPED_TEST(KNetModuleContractTest, HandsOutWhatItHasUnderEachClassId) {
  host::testing::NetEventRecordDouble record_api;
  host::testing::RequestLifecycleMonitorDouble monitor_api;
  kNet::INetEventRecordAPI* records = &record_api;
  kNet::IRequestLifecycleMonitor* monitor = &monitor_api;
  TypeParam full(records, monitor);
  EXPECT_STREQ(full.client().GetModuleName(), kNet::kNetModuleId);
  EXPECT_EQ(full.client().QueryInterface(kNet::kNetEventRecordClassId), records);
  EXPECT_EQ(full.client().QueryInterface(kNet::kRequestLifecycleMonitorClassId), monitor);
  EXPECT_EQ(full.client().QueryInterface(nullptr), nullptr);
  EXPECT_EQ(full.client().QueryInterface("korvous.class.Other"), nullptr);

  TypeParam records_only(records, nullptr);
  EXPECT_EQ(records_only.client().QueryInterface(kNet::kRequestLifecycleMonitorClassId), nullptr);
}

// The hub yields the objects put in place, by unit and object id.
struct LinuxHubSide {
  void Set(int32_t unit, int32_t object, void* value) { units.SetObject(unit, object, value); }
  bizunit::IBusinessUnitHub& hub() { return units; }

  BusinessUnits units;
};

struct BusinessUnitAppSide {
  void Set(int32_t unit, int32_t object, void* value) { app.SetUnitObject(unit, object, value); }
  bizunit::IBusinessUnitHub& hub() {
    auto* api = static_cast<pt::ITLPTAppAPI*>(app.QueryInterface(pt::kPTAppApiClassId));
    return *api->GetBusinessUnitHub();
  }

  host::testing::BusinessUnitApp app;
};

template <typename Side>
using BusinessUnitHubContractTest = SideContractTest<Side>;

using HubSides = ::testing::Types<LinuxHubSide, BusinessUnitAppSide>;
TYPED_TEST_SUITE(BusinessUnitHubContractTest, HubSides);

TYPED_TEST(BusinessUnitHubContractTest, YieldsTheObjectsInPlaceByUnitAndObject) {
  int device = 0, agent = 0;
  this->side_.Set(17, 19, &device);
  this->side_.Set(22, 25, &agent);
  this->side_.Set(22, 26, &agent);
  this->side_.Set(22, 26, nullptr);  // removed again
  bizunit::IBusinessUnitHub& hub = this->side_.hub();
  struct Case {
    int32_t unit;
    int32_t object;
    void* expected;
  };
  const Case cases[] = {
      {17, 19, &device},
      {22, 25, &agent},
      {22, 26, nullptr},
      {17, 25, nullptr},
  };
  for (const Case& c : cases) {
    bizunit::IBusinessUnit* unit = hub.GetUnit(c.unit);
    ASSERT_NE(unit, nullptr) << c.unit;
    EXPECT_EQ(unit->GetUnitObject(c.object), c.expected) << c.unit << "/" << c.object;
  }
  EXPECT_EQ(hub.GetUnit(99), nullptr);
}

}  // namespace
}  // namespace host::linux_host
