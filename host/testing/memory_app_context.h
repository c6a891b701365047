// MemoryAppContext: the host's application context for unit tests, its settings held in a map
// from (section, key) to value.
//
// IMPORTANT: Thread-safety: main thread only, like the contract.
#ifndef HOST_TESTING_MEMORY_APP_CONTEXT_H_
#define HOST_TESTING_MEMORY_APP_CONTEXT_H_

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "ruv/app_context.h"
#include "ruv/cstring.h"

namespace host::testing {

class MemoryAppContext : public Ruv::ITSLAppContext {
 public:
  MemoryAppContext() = default;
  MemoryAppContext(const MemoryAppContext&) = delete;
  MemoryAppContext& operator=(const MemoryAppContext&) = delete;

  // Ruv::ITSLAppContext
  Ruv::CStringW GetHomeFolder() override { return home_folder_; }
  // Empties *value when the key is not set; false for a null `value` or when reads fail.
  bool GetKeyValue(const Ruv::CStringW& key, Ruv::CStringW* value,
                   const Ruv::CStringW& section) override;
  // 1 on success; 0 and nothing stored when writes fail. Counted either way.
  int32_t SetKeyValue(const Ruv::CStringW& key, const Ruv::CStringW& value,
                      const Ruv::CStringW& section) override;

  void set_home_folder(Ruv::CStringW folder) { home_folder_ = std::move(folder); }
  void set_fail_writes(bool fail) { fail_writes_ = fail; }
  void set_fail_reads(bool fail) { fail_reads_ = fail; }

  // Test access to the map, bypassing the switches.
  void Put(const Ruv::CStringW& section, const Ruv::CStringW& key, const Ruv::CStringW& value);
  std::optional<Ruv::CStringW> Value(const Ruv::CStringW& section, const Ruv::CStringW& key) const;
  int set_key_value_calls() const { return set_key_value_calls_; }

 private:
  std::map<std::pair<Ruv::CStringW, Ruv::CStringW>, Ruv::CStringW> values_;  // (section, key)
  Ruv::CStringW home_folder_;
  bool fail_writes_ = false;
  bool fail_reads_ = false;
  int set_key_value_calls_ = 0;
};

}  // namespace host::testing

#endif  // HOST_TESTING_MEMORY_APP_CONTEXT_H_
