// PrintableText: outside input made safe for one line on a terminal. Line breaks and tabs
// become "\n", "\r" and "\t"; every other control character (C0, DEL and the C1 range in
// UTF-8) becomes "\xNN", so no escape sequence of a page reaches the terminal.
//
// Thread-safety: a pure function.
#ifndef APP_PRINTABLE_TEXT_H_
#define APP_PRINTABLE_TEXT_H_

#include <string>
#include <string_view>

namespace korvo_diag {

std::string PrintableText(std::string_view text);

}  // namespace korvo_diag

#endif  // APP_PRINTABLE_TEXT_H_
