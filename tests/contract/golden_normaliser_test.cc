// The normalisation the golden files' stability rests on.
#include "golden_normaliser.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "json_text.h"

namespace korvo_contract {
namespace {

constexpr std::time_t kRunStart = 1797148800;  // 2026-12-13T00:00:00Z

Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(host::ParseJsonText(text, &value)) << text;
  return value;
}

TEST(GoldenNormaliserTest, TextsBecomeTheirStandIns) {
  GoldenNormaliser normaliser(kRunStart);
  normaliser.Replace("/tmp/korvo-home-Ab12", "/home/contract");
  normaliser.ReplacePattern("([^0-9])4321(?![0-9])", "$0118080");
  const struct {
    const char* text;
    const char* normalised;
  } cases[] = {
      {"/tmp/korvo-home-Ab12/logs/x", "/home/contract/logs/x"},
      {"http://127.0.0.1:4321/ and port 4321", "http://127.0.0.1:18080/ and port 18080"},
      {"port 43210 and 14321", "port 43210 and 14321"},  // other numbers stay
      {"not after 2027-01-12T07:54:35Z", "not after 2026-01-31T00:00:00Z"},
      {"expired 2026-12-12T07:53:42Z", "expired 2025-12-31T00:00:00Z"},
      {"today 2026-12-13T11:00:00Z", "today 2026-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(normaliser.NormaliseText(c.text), c.normalised);
}

TEST(GoldenNormaliserTest, VolatileValuesAreFixedByKeyAndKeysAreNormalisedToo) {
  GoldenNormaliser normaliser(kRunStart);
  normaliser.ReplacePattern("port [0-9]+", "port 1");
  normaliser.Fix("rtt", 0.05);
  normaliser.Fix("device_name", "contract-host");
  normaliser.KeepOnly("adapter_list", "name", "lo");
  const Json::Value normalised = normaliser.Normalise(
      Parse(R"({"hops": [{"rtt": 0.0123}, {"rtt": 0}, {"rtt": "n/a"}], "device_name": "vm",)"
            R"( "errors": {"refused on port 4711": 2},)"
            R"( "adapter_list": [{"name": "eth0"}, {"name": "lo"}]})"));
  EXPECT_EQ(normalised, Parse(R"({"hops": [{"rtt": 0.05}, {"rtt": 0}, {"rtt": "n/a"}],)"
                              R"( "device_name": "contract-host",)"
                              R"( "errors": {"refused on port 1": 2},)"
                              R"( "adapter_list": [{"name": "lo"}]})"))
      << normalised;
}

}  // namespace
}  // namespace korvo_contract
