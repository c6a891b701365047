// OneLine: text made safe for a line-oriented log or stream: line breaks become "\n" and "\r".
//
// Thread-safety: a pure function.
#ifndef HOST_LINUX_ONE_LINE_H_
#define HOST_LINUX_ONE_LINE_H_

#include <string>
#include <string_view>

namespace host::linux_host {

std::string OneLine(std::string_view text);

}  // namespace host::linux_host

#endif  // HOST_LINUX_ONE_LINE_H_
