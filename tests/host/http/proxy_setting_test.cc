#include "http/proxy_setting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "http/trust_store.h"
#include "memory_app_context.h"

namespace host::linux_host {
namespace {

// Sets the process's proxy variables for one test and puts them back after it.
class ProxySettingTest : public ::testing::Test {
 protected:
  static constexpr const char* kVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                               "HTTPS_PROXY", "no_proxy",   "NO_PROXY"};
  ProxySettingTest() {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      if (value != nullptr) saved_.emplace_back(name, value);
      unsetenv(name);
    }
  }
  ~ProxySettingTest() override {
    for (const char* name : kVariables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  void Put(const std::string& key, const std::string& value) {
    settings_.Put(ruv_str_convert::Utf8ToWide(ProxySetting::kSection),
                  ruv_str_convert::Utf8ToWide(key), ruv_str_convert::Utf8ToWide(value));
  }

  host::testing::MemoryAppContext settings_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(ProxySettingTest, ModeSaysWhereProxiesComeFromAndDirectWhenNoneApplies) {
  setenv("https_proxy", "http://env.test:3128", 1);
  setenv("no_proxy", "198.18.0.0/15", 1);
  const ProxySetting from_environment = ProxySetting::Read(&settings_);
  EXPECT_EQ(from_environment.mode, "environment");
  EXPECT_EQ(from_environment.https_proxy, "http://env.test:3128");
  EXPECT_EQ(from_environment.no_proxy, "198.18.0.0/15");

  Put("http_proxy", "http://set.test:8080");
  const ProxySetting manual = ProxySetting::Read(&settings_);
  EXPECT_EQ(manual.mode, "manual");
  EXPECT_EQ(manual.http_proxy, "http://set.test:8080");
  EXPECT_EQ(manual.https_proxy, "");  // the environment does not count here
  EXPECT_EQ(manual.no_proxy, "");

  unsetenv("https_proxy");
  host::testing::MemoryAppContext empty;
  EXPECT_EQ(ProxySetting::Read(&empty).mode, "direct");
  EXPECT_EQ(ProxySetting::Read(nullptr).mode, "direct");
  Put("http_proxy", "");
  Put("mode", "manual");
  EXPECT_EQ(ProxySetting::Read(&settings_).mode, "direct");
}

TEST_F(ProxySettingTest, ABadProxyIsRefusedWithFileKeyAndReasonAndNoPassword) {
  Put("http_proxy", "xttp://alice:PrOxYpAsS3@127.0.0.1:35247");
  Put("https_proxy", "http://127.0.0.1:3128");
  ::testing::internal::CaptureStderr();
  const ProxySetting setting = ProxySetting::Read(&settings_);
  ProxySetting::Read(&settings_);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(setting.mode, "manual");
  EXPECT_EQ(setting.http_proxy, "");
  EXPECT_EQ(setting.https_proxy, "http://127.0.0.1:3128");
  EXPECT_EQ(err,
            "korvo-diag: settings.json: proxy/http_proxy: unsupported proxy scheme 'xttp' "
            "(xttp://***@127.0.0.1:35247); not used\n");
}

TEST_F(ProxySettingTest, ProxyForHandsTheCredentialsApartFromTheUrl) {
  Put("http_proxy", "http://al%40ice:p%3Ass@proxy.test");
  Put("https_proxy", "socks5h://[::1]:1080");
  const ProxySetting setting = ProxySetting::Read(&settings_);
  ProxyEndpoint plain;
  ASSERT_TRUE(setting.ProxyFor("http://origin.test/", &plain));
  EXPECT_EQ(plain.url, "http://proxy.test:1080");
  EXPECT_EQ(plain.user, "al@ice");
  EXPECT_EQ(plain.password, "p:ss");
  ProxyEndpoint secure;
  ASSERT_TRUE(setting.ProxyFor("HTTPS://origin.test/", &secure));
  EXPECT_EQ(secure.url, "socks5h://[::1]:1080");
  EXPECT_EQ(secure.port, 1080);
  EXPECT_EQ(secure.user, "");
  EXPECT_EQ(setting.ToJson()["http_proxy"], "http://***@proxy.test");
}

TEST(TrustStoreTest, TheEnvironmentAddsToTheSystemStore) {
  const char* old_file = std::getenv("SSL_CERT_FILE");
  const char* old_dir = std::getenv("SSL_CERT_DIR");
  const std::string saved_file = old_file != nullptr ? old_file : "";
  const std::string saved_dir = old_dir != nullptr ? old_dir : "";
  setenv("SSL_CERT_FILE", "/nonexistent/extra.pem", 1);
  setenv("SSL_CERT_DIR", "/nonexistent/extra.d", 1);
  const TrustStore trust = TrustStore::FromEnvironment();
  for (const auto& [name, value] :
       {std::make_pair("SSL_CERT_FILE", saved_file), std::make_pair("SSL_CERT_DIR", saved_dir)}) {
    if (value.empty()) {
      unsetenv(name);
    } else {
      setenv(name, value.c_str(), 1);
    }
  }
  EXPECT_EQ(trust.system_file, X509_get_default_cert_file());
  EXPECT_EQ(trust.system_dir, X509_get_default_cert_dir());
  EXPECT_EQ(trust.extra_file, "/nonexistent/extra.pem");
  EXPECT_EQ(trust.extra_dir, "/nonexistent/extra.d");
  X509_STORE* store = X509_STORE_new();
  std::string error;
  EXPECT_FALSE(trust.AddTo(store, &error));
  X509_STORE_free(store);
  EXPECT_EQ(error, "SSL_CERT_FILE /nonexistent/extra.pem cannot be read");
}

}  // namespace
}  // namespace host::linux_host
