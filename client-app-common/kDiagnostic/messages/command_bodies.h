// The bodies of the commands the framework answers itself. Each embeds "msgBase" (call id and
// context): it is valid when its context is an object, and answers echo that context.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_COMMAND_BODIES_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_COMMAND_BODIES_H_

#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>

#include "messages/diag_msg.h"

namespace diagnostic {

template <typename T>
class CommandBody : public IDiagMsg, public IJsonAutoConverterImpl<T> {
 public:
  bool FormatReportJson(Json::Value& out) override { return msgBase.FormatReportJson(out); }
  bool ValidateData() override { return msgBase.ValidateData(); }

  MsgBodyBase msgBase;

 protected:
  static void BindBase(JsonBinder<T>& b) {
    b.Whole(static_cast<MsgBodyBase T::*>(&CommandBody::msgBase), "msgBase");
  }
};

class ShowCertInfo : public CommandBody<ShowCertInfo> {
 public:
  static void BindFields(JsonBinder<ShowCertInfo>& b);

  std::string FingerPrint;
  std::string SN;
  std::string Subject;
  std::string Issuer;
  std::string CA_FingerPrint;
  std::string DNS_Names;
  std::string Request_Host;
  std::string Error;
  std::string SubjectOrgName;
  std::string IssuerOrgName;
  std::string ValidStart;
  std::string ValidExpiry;
};

class DumpCertInfo : public CommandBody<DumpCertInfo> {
 public:
  static void BindFields(JsonBinder<DumpCertInfo>& b);

  std::string cert_pem;
};

// Key -> value pairs of History and LocalData. Read from an object, or from an array of
// objects in element order; a key met again keeps its first value. Written as an array of
// one-member objects.
struct FEDataMap {
  std::map<std::string, Json::Value> entries;
};

class FEDataInfo : public CommandBody<FEDataInfo> {
 public:
  enum Operation : int32_t { kGet = 0, kUpdate = 1, kOverwrite = 2, kDelete = 3 };
  static void BindFields(JsonBinder<FEDataInfo>& b);

  int32_t operation = kGet;
  FEDataMap data;
};

class VisitHttpInfo : public CommandBody<VisitHttpInfo> {
 public:
  static void BindFields(JsonBinder<VisitHttpInfo>& b);

  std::string method;
  std::string req_type;
  std::string url_param;
  std::string post_data;
};

class OpenLogFolderReq : public CommandBody<OpenLogFolderReq> {
 public:
  static void BindFields(JsonBinder<OpenLogFolderReq>& b);

  std::string type;
};

class WebviewTaskInfo : public CommandBody<WebviewTaskInfo> {
 public:
  static void BindFields(JsonBinder<WebviewTaskInfo>& b);

  uint64_t taskId = 0;
  std::string webviewGuid;
};

class MemlogLevelControlInfo : public CommandBody<MemlogLevelControlInfo> {
 public:
  static void BindFields(JsonBinder<MemlogLevelControlInfo>& b);

  std::string memlogLevel;
};

class CustomizeCmdInfo : public CommandBody<CustomizeCmdInfo> {
 public:
  static void BindFields(JsonBinder<CustomizeCmdInfo>& b);

  uint64_t taskId = 0;
  Json::Value cmd;
  int32_t timeout = 0;
};

class ExportDiagDataReq : public CommandBody<ExportDiagDataReq> {
 public:
  static void BindFields(JsonBinder<ExportDiagDataReq>& b);

  std::string json;
};

namespace json_field {
template <>
struct Codec<FEDataMap> {
  static bool Read(const Json::Value& v, FEDataMap* out);
  static Json::Value Write(const FEDataMap& value);
};
}  // namespace json_field

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_COMMAND_BODIES_H_
