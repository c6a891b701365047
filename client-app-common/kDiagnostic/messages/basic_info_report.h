// The reply of "GetBasicInfo": the client's version and its memory-log and telemetry switches.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_BASIC_INFO_REPORT_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_BASIC_INFO_REPORT_H_

#include <json/json.h>

#include <string>

#include "messages/json_auto_converter.h"

namespace diagnostic {

class ReportBasicPayloadInfo : public IJsonAutoConverterImpl<ReportBasicPayloadInfo> {
 public:
  static void BindFields(JsonBinder<ReportBasicPayloadInfo>& b);

  std::string clientVer;
  bool memlog_enable = false;
  std::string memlogLevel;
  bool tpStat_enable = false;
  bool tpStat_mandatory = false;
  bool isRelease = true;
  std::string logLevel;
};

class ReportBasicInfo : public IJsonAutoConverterImpl<ReportBasicInfo> {
 public:
  static void BindFields(JsonBinder<ReportBasicInfo>& b);

  ReportBasicPayloadInfo payload;
  Json::Value context;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_BASIC_INFO_REPORT_H_
