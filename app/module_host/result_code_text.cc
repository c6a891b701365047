#include "module_host/result_code_text.h"

namespace korvo_diag {
namespace {

struct CodeText {
  int64_t code;
  const char* text;
};

constexpr CodeText kCodeTexts[] = {
    {0, "success"},
    {106001, "functionName missing or not a string"},
    {106003, "no handler for the functionName"},
    {106004, "called too frequently"},
    {106006, "already diagnosing"},
    {106008, "no provider for the task type"},
    {106009, "no log folder"},
    {106010, "memory log dump failed"},
    {106011, "file explorer could not be shown"},
    {106013, "file could not be created"},
    {106017, "log folder could not be created"},
    {106020, "certificate field empty"},
    {106021, "certificate viewer could not be shown"},
    {106022, "certificate PEM empty"},
    {106023, "certificate PEM too big"},
    {106024, "invalid operation"},
    {106026, "no valid key"},
    {106027, "too many keys"},
    {106028, "not signed in"},
    {106029, "feature not supported"},
    {106030, "HTTP error"},
    {106031, "another instance is running"},
    {106032, "invalid parameter"},
    // The module answers 106033 for every set-up step it could not take: a value the host
    // library refused ("consist_time" 0, a target it cannot probe), a host service missing or
    // failing. The refusal line adds the step from the module's log.
    {106033, "internal error: a set-up step failed"},
    {106037, "local data store not written"},
    {106040, "task timed out"},
    {106041, "nothing received"},
    {106042, "some packets lost"},
    {106043, "invalid policy name or value"},
    {106044, "no ping tool"},
    {106045, "no mtr tool"},
    {106046, "no traceroute tool"},
};

}  // namespace

const char* ResultCodeText(int64_t code) {
  for (const CodeText& entry : kCodeTexts) {
    if (entry.code == code) return entry.text;
  }
  return "unknown code";
}

}  // namespace korvo_diag
