#include "diagnostic_task_types.h"

#include <cstddef>
#include <iterator>

namespace diagnostic {
namespace {

constexpr int32_t kFirstLeafType = kTaskTypeGroup + 1;

// Rows are looked up by number, so the list must run 2, 3, ... up to the last type.
constexpr bool RowsFollowTheirNumbers() {
  for (size_t i = 0; i < std::size(kTaskTypes); ++i) {
    if (kTaskTypes[i].type != kFirstLeafType + static_cast<int32_t>(i)) return false;
  }
  return kTaskTypes[std::size(kTaskTypes) - 1].type == kTaskTypeLast;
}
static_assert(RowsFollowTheirNumbers(), "task types must be listed in order of number");

const TaskTypeInfo* RowOf(int32_t type) {
  if (type < kFirstLeafType || type > kTaskTypeLast) return nullptr;
  return &kTaskTypes[type - kFirstLeafType];
}

}  // namespace

int32_t TaskTypeFromName(std::string_view name) {
  for (const TaskTypeInfo& row : kTaskTypes) {
    if (name == row.name) return row.type;
  }
  return kTaskTypeUnknown;
}

std::string TaskTypeName(int32_t type) {
  const TaskTypeInfo* row = RowOf(type);
  return row ? row->name : "";
}

int32_t ProviderTypeOfTask(int32_t type) {
  const TaskTypeInfo* row = RowOf(type);
  return row ? row->provider : kProviderNone;
}

}  // namespace diagnostic
