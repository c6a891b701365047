/*
 * Binds the JSON keys of each command body the framework answers itself and supplies the codec for
 * FEDataMap. Every BindFields starts with BindBase, so the shared "msgBase" object is handled as a
 * whole before the body's own keys. The codec reads an empty value, one object, or an array of
 * objects into a single map, and writes the map back as an array of one-member objects.
 */
#include "messages/command_bodies.h"

namespace diagnostic {

namespace json_field {

bool Codec<FEDataMap>::Read(const Json::Value& v, FEDataMap* out) {
  const auto take_members = [out](const Json::Value& object) {
    for (const std::string& key : object.getMemberNames()) out->entries.emplace(key, object[key]);
  };
  // In jsoncpp, empty() is true for null as well as an empty object or array, so an absent field
  // reads as no entries and succeeds.
  if (v.empty()) return true;
  if (v.isObject()) {
    take_members(v);
    return true;
  }
  // Any scalar, such as a string or a number, fails the read.
  if (!v.isArray()) return false;
  // For [{"a":1},{"a":2,"b":3}] the map ends with a=1 and b=3.
  for (const Json::Value& element : v) {
    // One non-object element fails the whole read, but members taken from earlier elements stay in
    // out.
    if (!element.isObject()) return false;
    take_members(element);
  }
  return true;
}

Json::Value Codec<FEDataMap>::Write(const FEDataMap& value) {
  // Output follows std::map key order, so {"b":1,"a":2} is written as [{"a":2},{"b":1}] whatever
  // order it arrived in.
  Json::Value array(Json::arrayValue);
  for (const auto& [key, item] : value.entries) {
    Json::Value pair(Json::objectValue);
    pair[key] = item;
    array.append(std::move(pair));
  }
  return array;
}

}  // namespace json_field

void ShowCertInfo::BindFields(JsonBinder<ShowCertInfo>& b) {
  BindBase(b);
  b.Field(&ShowCertInfo::FingerPrint, "FingerPrint");
  b.Field(&ShowCertInfo::SN, "SN");
  b.Field(&ShowCertInfo::Subject, "Subject");
  b.Field(&ShowCertInfo::Issuer, "Issuer");
  b.Field(&ShowCertInfo::CA_FingerPrint, "CA_FingerPrint");
  b.Field(&ShowCertInfo::DNS_Names, "DNS_Names");
  b.Field(&ShowCertInfo::Request_Host, "Request_Host");
  b.Field(&ShowCertInfo::Error, "Error");
  b.Field(&ShowCertInfo::SubjectOrgName, "SubjectOrgName");
  b.Field(&ShowCertInfo::IssuerOrgName, "IssuerOrgName");
  b.Field(&ShowCertInfo::ValidStart, "ValidStart");
  b.Field(&ShowCertInfo::ValidExpiry, "ValidExpiry");
}

void DumpCertInfo::BindFields(JsonBinder<DumpCertInfo>& b) {
  BindBase(b);
  b.Field(&DumpCertInfo::cert_pem, "cert_pem");
}

void FEDataInfo::BindFields(JsonBinder<FEDataInfo>& b) {
  BindBase(b);
  b.Field(&FEDataInfo::operation, "operation");
  b.Field(&FEDataInfo::data, "data");
}

void VisitHttpInfo::BindFields(JsonBinder<VisitHttpInfo>& b) {
  BindBase(b);
  b.Field(&VisitHttpInfo::method, "method");
  b.Field(&VisitHttpInfo::req_type, "req_type");
  b.Field(&VisitHttpInfo::url_param, "url_param");
  b.Field(&VisitHttpInfo::post_data, "post_data");
}

void OpenLogFolderReq::BindFields(JsonBinder<OpenLogFolderReq>& b) {
  BindBase(b);
  b.Field(&OpenLogFolderReq::type, "type");
}

void WebviewTaskInfo::BindFields(JsonBinder<WebviewTaskInfo>& b) {
  BindBase(b);
  b.Field(&WebviewTaskInfo::taskId, "taskId");
  b.Field(&WebviewTaskInfo::webviewGuid, "webviewGuid");
}

void MemlogLevelControlInfo::BindFields(JsonBinder<MemlogLevelControlInfo>& b) {
  BindBase(b);
  b.Field(&MemlogLevelControlInfo::memlogLevel, "memlogLevel");
}

void CustomizeCmdInfo::BindFields(JsonBinder<CustomizeCmdInfo>& b) {
  BindBase(b);
  b.Field(&CustomizeCmdInfo::taskId, "taskId");
  b.Field(&CustomizeCmdInfo::cmd, "cmd");
  b.Field(&CustomizeCmdInfo::timeout, "timeout");
}

void ExportDiagDataReq::BindFields(JsonBinder<ExportDiagDataReq>& b) {
  BindBase(b);
  b.Field(&ExportDiagDataReq::json, "json");
}

}  // namespace diagnostic
