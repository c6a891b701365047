#include "contract_normalisation.h"

namespace korvo_contract {
namespace {

// Timings, sizes and counters of this process and this machine.
constexpr std::pair<const char*, double> kVolatileNumbers[] = {
    {"rtt", 0.05},         {"avg_rtt", 0.05},     {"best_rtt", 0.04},     {"wst_rtt", 0.06},
    {"j_last", 0.01},      {"j_wst", 0.02},       {"std_dev", 0.01},      {"average", 0.05},
    {"minimum", 0.04},     {"maximum", 0.06},     {"connect_ms", 0.2},    {"dns_ms", 0.1},
    {"tls_ms", 1.0},       {"ttfb_ms", 1.5},      {"transfer_ms", 0.2},   {"total_ms", 2.5},
    {"residentKb", 16000}, {"virtualKb", 120000}, {"userMs", 20},         {"systemMs", 10},
    {"uptimeMs", 100},     {"threads", 4},        {"remote_port", 18080}, {"time", 1767225600},
};

}  // namespace

GoldenNormaliser ContractNormaliser(const RunFacts& facts) {
  GoldenNormaliser normaliser(facts.started);
  normaliser.Replace(facts.home, "/home/contract");
  for (const auto& [text, stand_in] : facts.texts) normaliser.Replace(text, stand_in);
  for (const auto& [port, stand_in] : facts.ports) {
    normaliser.ReplacePattern("([^0-9])" + std::to_string(port) + "(?![0-9])",
                              "$01" + std::to_string(stand_in));
  }
  // The stamps and the pid in the names of the files the module writes; curl's own timing.
  normaliser.ReplacePattern("([^0-9])[0-9]{14}(?![0-9])", "$0120260101000000");
  normaliser.ReplacePattern("korvo_cert_[0-9]+_", "korvo_cert_4242_");
  normaliser.ReplacePattern("after [0-9]+ ms", "after 0 ms");
  for (const auto& [key, stand_in] : kVolatileNumbers) {
    const auto whole = static_cast<Json::Int64>(stand_in);
    normaliser.Fix(key, whole == stand_in ? Json::Value(whole) : Json::Value(stand_in));
  }
  normaliser.Fix("device_name", "contract-host");
  // The machine's own adapters differ from machine to machine; loopback is everywhere.
  normaliser.KeepOnly("adapter_list", "name", "lo");
  return normaliser;
}

}  // namespace korvo_contract
