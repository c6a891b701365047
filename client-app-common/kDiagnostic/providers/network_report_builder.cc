#include "providers/network_report_builder.h"

#include <array>
#include <optional>
#include <utility>

#include "diagnostic_reasons.h"
#include "messages/network_reports.h"

namespace diagnostic {
namespace {

template <typename T, typename U>
void CopyIfPresent(const std::optional<T>& from, U* to) {
  if (from.has_value()) *to = *from;
}

// The key of a record's words, beside them, when the words are the library's fixed ones.
void AddReason(const char* key, Json::Value* payload) {
  if (key != nullptr) (*payload)["reason"] = key;
}

void AddProbeReason(const PacketSniffResult& record, Json::Value* payload) {
  if (record.description.has_value()) {
    AddReason(ReasonForText(ReasonSource::kProbeText, *record.description), payload);
  }
}

template <typename Report>
Json::Value MakeReplyPayload(const PacketSniffResult& record) {
  Report report;
  report.is_dest = record.is_destination;
  report.index = record.index;
  report.rtt = record.rtt;
  report.status = record.status;
  CopyIfPresent(record.description, &report.des);
  CopyIfPresent(record.ip, &report.ip);
  Json::Value payload = report.FormatJson();
  AddProbeReason(record, &payload);
  return payload;
}

}  // namespace

Json::Value MakeSnifferStartPayload(const PacketSniffResult& record) {
  NetworkSnifferDiagStartReport report;
  if (record.local_end.has_value()) {
    report.local_info.ip = record.local_end->ip;
    report.local_info.ip_type = record.local_end->ip_type;
    CopyIfPresent(record.local_end->device_name, &report.local_info.device_name);
  }
  if (record.remote_end.has_value()) {
    report.remote_info.ip = record.remote_end->ip;
    report.remote_info.ip_type = record.remote_end->ip_type;
    CopyIfPresent(record.remote_end->domain, &report.remote_info.domain);
  }
  return report.FormatJson();
}

Json::Value MakeSnifferErrorPayload(const PacketSniffResult& record) {
  NetworkSnifferDiagErrorReport report;
  report.code = record.error_code;
  report.curl_err_code = record.error_code;
  CopyIfPresent(record.description, &report.des);
  CopyIfPresent(record.description, &report.curl_err_msg);
  return report.FormatJson();
}

Json::Value MakeMtrHopPayload(const PacketSniffResult& record) {
  NetworkSnifferDiagUpdateReport_mtr report;
  report.is_dest = record.is_destination;
  report.index = record.index;
  report.status = record.status;
  report.avg_rtt = record.rtt;
  CopyIfPresent(record.lost, &report.lose);
  CopyIfPresent(record.sent, &report.send);
  CopyIfPresent(record.best_rtt, &report.best_rtt);
  CopyIfPresent(record.worst_rtt, &report.wst_rtt);
  CopyIfPresent(record.last_jitter, &report.j_last);
  CopyIfPresent(record.worst_jitter, &report.j_wst);
  CopyIfPresent(record.std_dev, &report.std_dev);
  CopyIfPresent(record.description, &report.des);
  CopyIfPresent(record.ip_list, &report.ip_list);
  Json::Value payload = report.FormatJson();
  AddProbeReason(record, &payload);
  return payload;
}

Json::Value MakePingReplyPayload(const PacketSniffResult& record) {
  return MakeReplyPayload<NetworkSnifferDiagUpdateReport_ping>(record);
}

Json::Value MakeRouteHopPayload(const PacketSniffResult& record) {
  return MakeReplyPayload<NetworkSnifferDiagUpdateReport_tr>(record);
}

Json::Value MakeMultiPingPayload(const PacketSniffResult& record) {
  NetworkSnifferDiagUpdateReport_multiPing report;
  CopyIfPresent(record.minimum, &report.minimum);
  CopyIfPresent(record.maximum, &report.maximum);
  CopyIfPresent(record.average, &report.average);
  CopyIfPresent(record.received, &report.packageReceived);
  CopyIfPresent(record.lost, &report.packageLost);
  CopyIfPresent(record.sent, &report.packetSend);
  return report.FormatJson();
}

Json::Value MakeNetworkInfoPayload(const NetworkInfoResult& info) {
  ReportNetworkInfo report;
  report.adapter_list.resize(info.adapters.size());
  for (size_t i = 0; i < info.adapters.size(); ++i) {
    const AdapterRecord& adapter = info.adapters[i];
    ReportAdapterInfo& out = report.adapter_list[i];
    out.is_activate = adapter.active;
    out.name = adapter.name;
    out.mac_address = adapter.mac_address;
    out.ipv4_address = adapter.ipv4;
    out.ipv6_address = adapter.ipv6;
  }
  return report.FormatJson();
}

void RewriteWebServiceResult(Json::Value& result) {
  static constexpr std::array<std::pair<const char*, const char*>, 3> kCertKeys = {{
      {"CA FingerPrint", "CA_FingerPrint"},
      {"DNS Names", "DNS_Names"},
      {"Request Host", "Request_Host"},
  }};
  if (!result.isObject()) return;
  result.removeMember("st_js_call_id");
  const Json::Value curl_message = result.get("curl_err_msg", Json::Value());
  if (curl_message.isString()) {
    AddReason(ReasonForText(ReasonSource::kWebText, curl_message.asString()), &result);
  }
  if (!result.isMember("cert_info") || !result["cert_info"].isObject()) return;
  Json::Value& cert = result["cert_info"];
  const Json::Value verify_error = cert.get("Verify Error", Json::Value());
  if (verify_error.isString()) {
    const char* key = ReasonForText(ReasonSource::kVerifyError, verify_error.asString());
    if (key != nullptr) cert["Verify Reason"] = key;
  }
  for (const auto& [old_key, new_key] : kCertKeys) {
    Json::Value moved;
    if (cert.removeMember(old_key, &moved)) cert[new_key] = std::move(moved);
  }
}

}  // namespace diagnostic
