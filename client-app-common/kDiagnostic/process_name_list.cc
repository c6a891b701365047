#include "process_name_list.h"

#include <memory>
#include <set>

#include "ruv/cstring.h"
#include "ruv/process_snapshot.h"

namespace diagnostic {
namespace {

constexpr uint32_t kIdleProcessId = 0;
constexpr uint32_t kSystemProcessId = 4;

std::set<Ruv::CStringW> RunningProcessNames() {
  std::set<Ruv::CStringW> names;
  std::unique_ptr<Ruv::IProcessSnapshot> snapshot = Ruv::CreateProcessSnapshot();
  if (snapshot == nullptr) return names;
  Ruv::ProcessEntry entry;
  for (bool more = snapshot->First(&entry); more; more = snapshot->Next(&entry)) {
    if (entry.process_id == kIdleProcessId || entry.process_id == kSystemProcessId ||
        entry.exe_file.IsEmpty()) {
      continue;
    }
    names.insert(entry.exe_file);
  }
  return names;
}

}  // namespace

std::string BuildProcessNameList() {
  std::string list = "processNameList:";
  bool first = true;
  for (const Ruv::CStringW& name : RunningProcessNames()) {
    if (!first) list += ",";
    list += ruv_str_convert::WideToUtf8(name);
    first = false;
  }
  return list + "\n";
}

}  // namespace diagnostic
