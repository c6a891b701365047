// CommandContext: what the handlers of the command table may use, lent by the framework for
// one command. A handler whose work ends later (an HTTP answer, a file written on the I/O
// runner) keeps `lifetime` and the parts it needs; it touches them only while `lifetime` locks,
// and does nothing once the framework is gone.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_COMMAND_CONTEXT_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_COMMAND_CONTEXT_H_

#include <json/json.h>

#include <memory>

namespace diagnostic {

class ClientSwitches;
class PageOutlet;
class PtServices;
class TaskTable;

struct CommandContext {
  PageOutlet& outlet;
  TaskTable& tasks;
  ClientSwitches& switches;
  PtServices& pt;
  Json::Value& history;  // the page's "History" store, kept for this run only
  std::weak_ptr<const void> lifetime;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_COMMAND_CONTEXT_H_
