/*
 * In-memory settings keyed by (section, key). GetKeyValue and SetKeyValue serve the contract and
 * obey the read and write failure switches. Put and Value give tests direct map access that
 * ignores those switches.
 */
#include "memory_app_context.h"

namespace host::testing {

bool MemoryAppContext::GetKeyValue(const Ruv::CStringW& key, Ruv::CStringW* value,
                                   const Ruv::CStringW& section) {
  if (value == nullptr || fail_reads_) return false;
  const auto it = values_.find({section, key});
  *value = it != values_.end() ? it->second : Ruv::CStringW();
  return true;
}

int32_t MemoryAppContext::SetKeyValue(const Ruv::CStringW& key, const Ruv::CStringW& value,
                                      const Ruv::CStringW& section) {
  ++set_key_value_calls_;
  if (fail_writes_) return 0;
  values_[{section, key}] = value;
  return 1;
}

void MemoryAppContext::Put(const Ruv::CStringW& section, const Ruv::CStringW& key,
                           const Ruv::CStringW& value) {
  values_[{section, key}] = value;
}

std::optional<Ruv::CStringW> MemoryAppContext::Value(const Ruv::CStringW& section,
                                                     const Ruv::CStringW& key) const {
  const auto it = values_.find({section, key});
  // Unlike GetKeyValue, this tells an unset key (nullopt) from one set to empty.
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace host::testing
