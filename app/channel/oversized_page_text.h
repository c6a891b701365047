// What a page channel answers to a page text above the cap, of which only the beginning was kept:
// the refusal the module gives an invalid parameter, for the call id that text opens with.
//
// Thread-safety: pure functions.
#ifndef APP_OVERSIZED_PAGE_TEXT_H_
#define APP_OVERSIZED_PAGE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace korvo_diag {

// The top-level "jsCallId" string of a JSON object of which `beginning` is the start, when the
// member ends within it; nothing when it comes later, is no string or empty (the module answers
// no text without a call id either), or the text is no object.
std::optional<std::string> JsCallIdAtStart(std::string_view beginning);

// The message for the page that refuses the text: {"data":{"code":106032,"jsCallId":...,
// "success":false}}, the call id made valid UTF-8 as the module's own messages are.
std::string OversizedTextAnswer(const std::string& js_call_id);

}  // namespace korvo_diag

#endif  // APP_OVERSIZED_PAGE_TEXT_H_
