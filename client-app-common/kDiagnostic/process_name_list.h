// The line the memory-log export writes into "process_list.txt": the names of the running
// processes, sorted, each once.
//
// Thread-safety: any thread.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROCESS_NAME_LIST_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROCESS_NAME_LIST_H_

#include <string>

namespace diagnostic {

// "processNameList:" + the names joined by "," + "\n", in UTF-8. Process ids 0 and 4 (the
// idle and system entries of some hosts) and nameless entries are left out.
std::string BuildProcessNameList();

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROCESS_NAME_LIST_H_
