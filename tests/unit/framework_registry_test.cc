/*
 * Checks how the diagnostic framework registers providers and routes their reports, how it turns
 * changes of policies 91 and 92 into settingChange messages, what NotifyBeforeTerm, ClearHistory
 * and the page notifications do, and how the module's C entry points expose the framework.
 * Providers built by AddProvider register on creation and unregister in their destructor, so a
 * provider's scope decides when its type is accepted. The last tests follow ownership: the module
 * client hands out a shared_ptr holder, and the framework lives as long as any provider keeps a
 * copy.
 */
#include <gtest/gtest.h>

#include <memory>

#include "diagnostic_module_client.h"
#include "framework_fixture.h"

// The module's exported entry points, called directly here.
extern "C" Ruv::IRuvMessageQueueClient* InitModule();
extern "C" uint32_t TermModule(Ruv::IRuvMessageQueueClient* client);

namespace diagnostic {
namespace {

TEST_F(FrameworkTest, RegistryAcceptsTypesOneToNineOnce) {
  // Every registration below passes a null provider, and all three are refused.
  ScriptedProvider* dummy = nullptr;
  EXPECT_FALSE(framework_->RegisterProvider(0, dummy));
  EXPECT_FALSE(framework_->RegisterProvider(10, dummy));
  EXPECT_FALSE(framework_->RegisterProvider(5, nullptr));

  auto first = AddProvider(5);
  auto second = AddProvider(5);  // refused; the first stays
  // Only the first provider is registered, so its report is posted exactly once.
  first->Report(0, "update");
  EXPECT_EQ(TakePosted().size(), 1u);
}

TEST_F(FrameworkTest, NotifyFromUnregisteredTypeIsRefused) {
  Json::Value message(Json::objectValue);
  // Type 4 has no provider yet, so the notice is refused and nothing is posted.
  EXPECT_FALSE(framework_->OnProviderNotify(4, "c", message, 0));
  EXPECT_TRUE(TakePosted().empty());
  {
    auto provider = AddProvider(4);
    EXPECT_TRUE(framework_->OnProviderNotify(4, "c", message, 0));
  }
  // Unregistered by its destructor.
  EXPECT_FALSE(framework_->OnProviderNotify(4, "c", message, 0));
}

TEST_F(FrameworkTest, ReportWithoutTaskIdIsPostedAtOnce) {
  auto provider = AddProvider(6);
  Json::Value message(Json::objectValue);
  message["msg_type"] = "update";
  // With no task id the message goes out at once, with the given code in "code" and no taskType.
  EXPECT_TRUE(framework_->OnProviderNotify(6, "call", message, 106041));
  const auto posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["code"].asInt(), 106041);
  EXPECT_FALSE(posted[0].isMember("taskType"));
}

class PolicyNotificationTest : public ::testing::Test {
 protected:
  host::testing::TestHost host_;
};

TEST_F(PolicyNotificationTest, SentAtStartAndOnChangesOfTheTwoPolicies) {
  host_.policy_store().SetBoolean(91, true, false);
  host_.policy_store().SetBoolean(92, true, true);
  auto framework = std::make_shared<DiagnosticFramework>();
  // At construction nothing is attached: the page object receives it.
  framework->diagnostic_page_ = &host_.page();
  // Both policy ids in one update yield a single settingChange, with an empty jsCallId since no
  // call asked for it.
  framework->OnPolicyUpdate({91, 92});
  auto first = host_.page().MessagesAsJson();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["msg_type"].asString(), "settingChange");
  EXPECT_TRUE(first[0]["dataViewStatus"].asBool());
  EXPECT_TRUE(first[0]["tpStat_enable"].asBool());
  EXPECT_TRUE(first[0]["tpStat_mandatory"].asBool());
  EXPECT_EQ(first[0]["jsCallId"].asString(), "");

  framework->AttachWebview(host::testing::TestHost::kWebViewId);
  // Policy 124 is neither of the two watched policies, so its change posts nothing.
  host_.policy_store().SetBoolean(124, true, false);
  EXPECT_TRUE(host_.webview().PostedData().empty());
  // Turning 92 off clears both tpStat fields while dataViewStatus keeps policy 91's value.
  host_.policy_store().SetBoolean(92, false, false);
  const auto posted = host_.webview().PostedData();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_FALSE(posted[0]["tpStat_enable"].asBool());
  EXPECT_FALSE(posted[0]["tpStat_mandatory"].asBool());
  EXPECT_TRUE(posted[0]["dataViewStatus"].asBool());
}

TEST(PolicyObserverTest, MissingPolicyStoreIsLogged) {
  host::testing::TestHost host;
  // With no provider installed, constructing the framework only logs the failed lookup.
  host::InstallPolicyProvider(nullptr);
  auto framework = std::make_shared<DiagnosticFramework>();
  EXPECT_TRUE(host.memory_log().Contains(" GetPolicyProvider failed"));
}

TEST_F(FrameworkTest, BeforeTermStopsTasksReleasesProvidersAndDetaches) {
  auto low = AddProvider(4);
  auto high = AddProvider(8);
  // Each provider gets one before-term call, the webview sinks are removed and the framework is
  // marked closing.
  framework_->NotifyBeforeTerm();
  EXPECT_EQ(low->before_term_calls, 1);
  EXPECT_EQ(high->before_term_calls, 1);
  EXPECT_TRUE(host_.webview().sinks().empty());
  EXPECT_TRUE(framework_->closing());
  // A well-formed call arriving after closing is dropped without an answer.
  framework_->OnWebMessageRecieved(R"({"jsCallId":"c1","params":{"context":{}}})");
  EXPECT_TRUE(TakePosted().empty());
}

TEST_F(FrameworkTest, ClearHistoryReachesEveryProvider) {
  auto a = AddProvider(4);
  auto b = AddProvider(9);
  framework_->ClearHistory();
  EXPECT_EQ(a->clear_history_calls, 1);
  EXPECT_EQ(b->clear_history_calls, 1);
}

TEST_F(FrameworkTest, NotificationsCarryAnEmptyCallIdAndTheirName) {
  // Each notification is posted in call order with its msg_type, an empty jsCallId and success
  // true; testCert also carries its argument as url.
  framework_->NotifyTestCert("");
  framework_->NotifyTestMeeting();
  framework_->NotifyPTLogined();
  framework_->NotifyOpenDataViewerTab();
  const auto posted = TakePosted();
  ASSERT_EQ(posted.size(), 4u);
  const char* names[] = {"testCert", "testMeeting", "PTLogined", "dataViewer"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(posted[i]["msg_type"].asString(), names[i]);
    EXPECT_EQ(posted[i]["jsCallId"].asString(), "");
    EXPECT_TRUE(posted[i]["success"].asBool());
  }
  EXPECT_EQ(posted[0]["url"].asString(), "");
}

TEST(ModuleClientTest, EntryPointsAndIdentity) {
  host::testing::TestHost host;
  // Terminating a null client returns all bits set.
  EXPECT_EQ(TermModule(nullptr), 0xFFFFFFFFu);
  Ruv::IRuvMessageQueueClient* client = InitModule();
  ASSERT_NE(client, nullptr);
  EXPECT_STREQ(client->GetModuleName(), "com.korvous.module.diagnostic");
  // A null notification name returns 4 and an unknown one returns 0.
  EXPECT_EQ(client->HandleNotification(nullptr), 4);
  EXPECT_EQ(client->HandleNotification("something.else"), 0);
  // Interface names match case-sensitively, and a null name also yields null.
  EXPECT_EQ(client->QueryInterface("korvous.class.idiagnosticdelegate"), nullptr);
  EXPECT_EQ(client->QueryInterface(nullptr), nullptr);
  // The result is the address of a shared_ptr holder, not the interface itself.
  auto* holder = static_cast<std::shared_ptr<IDiagnosticDelegate>*>(
      client->QueryInterface("korvous.class.IDiagnosticDelegate"));
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(*holder, nullptr);

  // The before-term notification drops exactly one scheduler key, 15.
  EXPECT_EQ(client->HandleNotification("com.Korvo.app.mainboard.notifyBeforeTerm"), 0);
  EXPECT_EQ(host.scheduler().DroppedKeys(), std::vector<korvotask::KMTUniqueKey>{15});
  EXPECT_EQ(TermModule(client), 0u);
}

TEST(ModuleClientTest, FrameworkOutlivesTheProvidersThatHoldIt) {
  host::testing::TestHost host;
  Ruv::IRuvMessageQueueClient* client = InitModule();
  // This copy is moved into the provider, which then holds the reference that outlives the module
  // client.
  auto framework = *static_cast<std::shared_ptr<IDiagnosticDelegate>*>(
      client->QueryInterface("korvous.class.IDiagnosticDelegate"));
  std::weak_ptr<IDiagnosticDelegate> weak = framework;
  auto provider = std::make_unique<ScriptedProvider>(std::move(framework), 1);
  // Terminating destroys the client, as its destructor log line shows, yet the framework survives
  // until the provider is released.
  EXPECT_EQ(TermModule(client), 0u);
  EXPECT_FALSE(weak.expired());
  EXPECT_TRUE(
      host.memory_log().HasLineEndingWith("[DiagnosticModuleClient::~DiagnosticModuleClient] "));
  provider.reset();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace diagnostic
