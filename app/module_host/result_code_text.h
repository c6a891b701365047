// What a result code of the page protocol means, in a few words for a person reading stderr.
//
// Thread-safety: a pure function.
#ifndef APP_RESULT_CODE_TEXT_H_
#define APP_RESULT_CODE_TEXT_H_

#include <cstdint>

namespace korvo_diag {

// A short meaning of a code the module answers; "unknown code" for any other number.
const char* ResultCodeText(int64_t code);

}  // namespace korvo_diag

#endif  // APP_RESULT_CODE_TEXT_H_
