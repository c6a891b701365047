// The command message model: the page's command envelope (WebMsgHeader) owning a typed body
// (IDiagMsg), the bodies shared by every command, and the task descriptions.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_DIAG_MSG_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_DIAG_MSG_H_

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messages/json_auto_converter.h"

namespace diagnostic {

// The body of a page command.
class IDiagMsg {
 public:
  virtual ~IDiagMsg() = default;
  // Writes what an answer to the command echoes (its "context"); false when it cannot.
  virtual bool FormatReportJson(Json::Value& out) = 0;
  virtual bool ValidateData() = 0;
};

// "jsCallId" and "context": the body of commands that carry nothing else, and the embedded
// base ("msgBase") of every other body.
class MsgBodyBase : public IDiagMsg, public IJsonAutoConverterImpl<MsgBodyBase> {
 public:
  static void BindFields(JsonBinder<MsgBodyBase>& b);
  bool FormatReportJson(Json::Value& out) override;
  bool ValidateData() override { return context.isObject(); }

  std::string jsCallId;
  Json::Value context;
};

// One task, or a group of tasks when `tasks` is not empty.
class StartTaskHeader : public IJsonAutoConverterImpl<StartTaskHeader> {
 public:
  static void BindFields(JsonBinder<StartTaskHeader>& b);
  // Writes taskId, context and taskType; false unless taskId != 0 and context is an object.
  bool FormatReportJson(Json::Value& out) const;
  // Checks the tree and fills typeCode (1 for a group, the task type number for a leaf).
  bool ValidateData();

  uint64_t taskId = 0;
  std::string taskType;
  Json::Value context;
  std::vector<std::shared_ptr<StartTaskHeader>> tasks;

  int32_t typeCode = 0;  // derived by ValidateData
  uint32_t timeout = 0;  // ms, copied from the command when the task starts
};

class StartDiagInfo : public IDiagMsg, public IJsonAutoConverterImpl<StartDiagInfo> {
 public:
  static constexpr uint32_t kMinTimeoutMs = 5000;
  static void BindFields(JsonBinder<StartDiagInfo>& b);
  bool FormatReportJson(Json::Value& out) override;
  bool ValidateData() override;

  MsgBodyBase msgBase;
  uint32_t maxSizePerCycle = 5;
  uint32_t reportCycleInterval = 0;  // ms
  uint32_t timeout = 32000;          // ms
  StartTaskHeader task;
};

class StopTask : public IJsonAutoConverterImpl<StopTask> {
 public:
  static void BindFields(JsonBinder<StopTask>& b);

  uint64_t taskId = 0;
  Json::Value context;
};

class StopDiagInfo : public IDiagMsg, public IJsonAutoConverterImpl<StopDiagInfo> {
 public:
  static void BindFields(JsonBinder<StopDiagInfo>& b);
  bool FormatReportJson(Json::Value& out) override { return msgBase.FormatReportJson(out); }
  bool ValidateData() override;

  MsgBodyBase msgBase;
  std::vector<std::shared_ptr<StopTask>> tasks;
  bool report = false;
  bool forced = false;       // not bound: no stop reports at all
  bool fromTimeout = false;  // not bound: stops are reported as "auto"
};

// The page's command envelope; owns the body that its functionName selects.
class WebMsgHeader : public IJsonAutoConverterImpl<WebMsgHeader> {
 public:
  static void BindFields(JsonBinder<WebMsgHeader>& b);
  // Reads the envelope, then the body from {"jsCallId"} and from "params".
  bool DeformatJson(const Json::Value& json) override;
  // The same, handing "params" to the body without a copy; the rest of `json` stays as it is.
  bool DeformatJson(Json::Value&& json) override;

  // The body as a T, or null when it is of another type.
  template <typename T>
  T* BodyAs() const {
    return dynamic_cast<T*>(body.get());
  }

  std::string jsCallId;
  std::string functionName;
  std::shared_ptr<IDiagMsg> body;

 private:
  // Everything before the body reads "params": the envelope's fields, the body's call id and
  // the presence of "params". The body as a converter, or null when a step fails.
  IJsonAutoConverter* ReadEnvelope(const Json::Value& json);
};

using WebMsgHeaderPtr = std::shared_ptr<WebMsgHeader>;

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_DIAG_MSG_H_
