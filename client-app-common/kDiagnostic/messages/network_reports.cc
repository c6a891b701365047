#include "messages/network_reports.h"

namespace diagnostic {

void QueryNetworkInfo::BindFields(JsonBinder<QueryNetworkInfo>& b) {
  b.Field(&QueryNetworkInfo::ip_type, "ip_type");
}

void NetworkSnifferDiagInfo::BindFields(JsonBinder<NetworkSnifferDiagInfo>& b) {
  b.Field(&NetworkSnifferDiagInfo::consist_time, "consist_time");
  b.Field(&NetworkSnifferDiagInfo::ip_type, "ip_type");
  b.Field(&NetworkSnifferDiagInfo::cares, "cares");
}

void ReportAdapterInfo::BindFields(JsonBinder<ReportAdapterInfo>& b) {
  b.Field(&ReportAdapterInfo::is_activate, "is_activate");
  b.Field(&ReportAdapterInfo::name, "name");
  b.Field(&ReportAdapterInfo::mac_address, "mac_address");
  b.Field(&ReportAdapterInfo::ipv4_address, "ipv4_address");
  b.Field(&ReportAdapterInfo::ipv6_address, "ipv6_address");
}

void ReportNetworkInfo::BindFields(JsonBinder<ReportNetworkInfo>& b) {
  b.Field(&ReportNetworkInfo::adapter_list, "adapter_list");
}

void NetworkLocalInfo::BindFields(JsonBinder<NetworkLocalInfo>& b) {
  b.Field(&NetworkLocalInfo::ip, "ip");
  b.Field(&NetworkLocalInfo::ip_type, "ip_type");
  b.Field(&NetworkLocalInfo::device_name, "device_name");
}

void NetworkRemoteInfo::BindFields(JsonBinder<NetworkRemoteInfo>& b) {
  b.Field(&NetworkRemoteInfo::ip, "ip");
  b.Field(&NetworkRemoteInfo::ip_type, "ip_type");
  b.Field(&NetworkRemoteInfo::domain, "domain");
}

void NetworkSnifferDiagStartReport::BindFields(JsonBinder<NetworkSnifferDiagStartReport>& b) {
  b.Field(&NetworkSnifferDiagStartReport::local_info, "local_info");
  b.Field(&NetworkSnifferDiagStartReport::remote_info, "remote_info");
}

void NetworkSnifferDiagUpdateReport_ping::BindFields(
    JsonBinder<NetworkSnifferDiagUpdateReport_ping>& b) {
  BindReply(b, "ttl");
}

void NetworkSnifferDiagUpdateReport_tr::BindFields(
    JsonBinder<NetworkSnifferDiagUpdateReport_tr>& b) {
  BindReply(b, "index");
}

void NetworkSnifferDiagUpdateReport_mtr::BindFields(
    JsonBinder<NetworkSnifferDiagUpdateReport_mtr>& b) {
  using R = NetworkSnifferDiagUpdateReport_mtr;
  b.Field(&R::index, "index");
  b.Field(&R::is_dest, "is_dest");
  b.Field(&R::status, "status");
  b.Field(&R::des, "des");
  b.Field(&R::ip_list, "ip_list");
  b.Field(&R::send, "send");
  b.Field(&R::lose, "lose");
  b.Field(&R::avg_rtt, "avg_rtt");
  b.Field(&R::best_rtt, "best_rtt");
  b.Field(&R::wst_rtt, "wst_rtt");
  b.Field(&R::j_last, "j_last");
  b.Field(&R::j_wst, "j_wst");
  b.Field(&R::std_dev, "std_dev");
}

void NetworkSnifferDiagUpdateReport_multiPing::BindFields(
    JsonBinder<NetworkSnifferDiagUpdateReport_multiPing>& b) {
  using R = NetworkSnifferDiagUpdateReport_multiPing;
  b.Field(&R::packetSend, "packetSend");
  b.Field(&R::packageReceived, "packageReceived");
  b.Field(&R::packageLost, "packageLost");
  b.Field(&R::minimum, "minimum");
  b.Field(&R::maximum, "maximum");
  b.Field(&R::average, "average");
}

void NetworkSnifferDiagErrorReport::BindFields(JsonBinder<NetworkSnifferDiagErrorReport>& b) {
  b.Field(&NetworkSnifferDiagErrorReport::code, "code");
  b.Field(&NetworkSnifferDiagErrorReport::curl_err_code, "curl_err_code");
  b.Field(&NetworkSnifferDiagErrorReport::des, "des");
  b.Field(&NetworkSnifferDiagErrorReport::curl_err_msg, "curl_err_msg");
}

}  // namespace diagnostic
