/*
 * Names the JSON key of each member of the basic-info reply. The switches and levels are nested as
 * an object under "payload", next to the caller's "context".
 */
#include "messages/basic_info_report.h"

namespace diagnostic {

void ReportBasicPayloadInfo::BindFields(JsonBinder<ReportBasicPayloadInfo>& b) {
  b.Field(&ReportBasicPayloadInfo::clientVer, "clientVer");
  b.Field(&ReportBasicPayloadInfo::memlog_enable, "memlog_enable");
  b.Field(&ReportBasicPayloadInfo::memlogLevel, "memlogLevel");
  b.Field(&ReportBasicPayloadInfo::tpStat_enable, "tpStat_enable");
  b.Field(&ReportBasicPayloadInfo::tpStat_mandatory, "tpStat_mandatory");
  b.Field(&ReportBasicPayloadInfo::isRelease, "isRelease");
  b.Field(&ReportBasicPayloadInfo::logLevel, "logLevel");
}

void ReportBasicInfo::BindFields(JsonBinder<ReportBasicInfo>& b) {
  b.Field(&ReportBasicInfo::payload, "payload");
  b.Field(&ReportBasicInfo::context, "context");
}

}  // namespace diagnostic
