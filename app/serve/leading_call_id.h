// LeadingCallId: the call id of a page text that is too long to be read whole, taken from the
// text's beginning. The page writes "jsCallId" before its parameters, so the first few KiB of a
// text name the call to answer, while the rest is never kept.
//
// Thread-safety: a pure function.
#ifndef APP_LEADING_CALL_ID_H_
#define APP_LEADING_CALL_ID_H_

#include <optional>
#include <string>
#include <string_view>

namespace korvo_diag {

// The string value of the top-level "jsCallId" member when `beginning` (the first bytes of a
// JSON object) holds it whole and it is not empty; none otherwise. A member before it whose
// value runs past `beginning` ends the search.
std::optional<std::string> LeadingCallId(std::string_view beginning);

}  // namespace korvo_diag

#endif  // APP_LEADING_CALL_ID_H_
