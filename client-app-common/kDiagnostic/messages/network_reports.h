// The network provider's task parameters and report payloads. Every bound key is always
// written; a list without elements is written as null.
//
// Thread-safety: an object is used by one thread at a time.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_NETWORK_REPORTS_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_NETWORK_REPORTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "messages/json_auto_converter.h"

namespace diagnostic {

// Parameters of a networkInfo task.
class QueryNetworkInfo : public IJsonAutoConverterImpl<QueryNetworkInfo> {
 public:
  static void BindFields(JsonBinder<QueryNetworkInfo>& b);

  int32_t ip_type = 0;  // 0 any, 4 or 6
};

// Parameters of an mtr, tr, ping or multiPing task.
class NetworkSnifferDiagInfo : public IJsonAutoConverterImpl<NetworkSnifferDiagInfo> {
 public:
  static void BindFields(JsonBinder<NetworkSnifferDiagInfo>& b);

  int32_t consist_time = 60;  // how long the run lasts, in the library's unit
  int32_t ip_type = 0;        // 0 any, 4 or 6
  bool cares = false;         // resolve the name asynchronously
};

class ReportAdapterInfo : public IJsonAutoConverterImpl<ReportAdapterInfo> {
 public:
  static void BindFields(JsonBinder<ReportAdapterInfo>& b);

  bool is_activate = false;
  std::string name;
  std::string mac_address;
  std::vector<std::string> ipv4_address;
  std::vector<std::string> ipv6_address;
};

class ReportNetworkInfo : public IJsonAutoConverterImpl<ReportNetworkInfo> {
 public:
  static void BindFields(JsonBinder<ReportNetworkInfo>& b);

  std::vector<ReportAdapterInfo> adapter_list;
};

class NetworkLocalInfo : public IJsonAutoConverterImpl<NetworkLocalInfo> {
 public:
  static void BindFields(JsonBinder<NetworkLocalInfo>& b);

  std::string ip;
  int64_t ip_type = 0;
  std::string device_name;
};

class NetworkRemoteInfo : public IJsonAutoConverterImpl<NetworkRemoteInfo> {
 public:
  static void BindFields(JsonBinder<NetworkRemoteInfo>& b);

  std::string ip;
  int64_t ip_type = 0;
  std::string domain;
};

// The first message of a sniffer run.
class NetworkSnifferDiagStartReport : public IJsonAutoConverterImpl<NetworkSnifferDiagStartReport> {
 public:
  static void BindFields(JsonBinder<NetworkSnifferDiagStartReport>& b);

  NetworkLocalInfo local_info;
  NetworkRemoteInfo remote_info;
};

// One ping reply or one route hop; the two differ only in the key of `index`.
template <typename T>
class SnifferReplyReport : public IJsonAutoConverterImpl<T> {
 public:
  std::string ip;
  int64_t status = 0;
  std::string des;
  double rtt = 0;
  int64_t index = 0;  // TTL of a ping reply, hop number of a route hop
  bool is_dest = false;

 protected:
  static void BindReply(JsonBinder<T>& b, const char* index_key) {
    b.template Field<std::string>(&SnifferReplyReport::ip, "ip");
    b.template Field<int64_t>(&SnifferReplyReport::status, "status");
    b.template Field<std::string>(&SnifferReplyReport::des, "des");
    b.template Field<double>(&SnifferReplyReport::rtt, "rtt");
    b.template Field<int64_t>(&SnifferReplyReport::index, index_key);
    b.template Field<bool>(&SnifferReplyReport::is_dest, "is_dest");
  }
};

class NetworkSnifferDiagUpdateReport_ping
    : public SnifferReplyReport<NetworkSnifferDiagUpdateReport_ping> {
 public:
  static void BindFields(JsonBinder<NetworkSnifferDiagUpdateReport_ping>& b);
};

class NetworkSnifferDiagUpdateReport_tr
    : public SnifferReplyReport<NetworkSnifferDiagUpdateReport_tr> {
 public:
  static void BindFields(JsonBinder<NetworkSnifferDiagUpdateReport_tr>& b);
};

// One hop of an mtr run; round-trip times and jitters in ms.
class NetworkSnifferDiagUpdateReport_mtr
    : public IJsonAutoConverterImpl<NetworkSnifferDiagUpdateReport_mtr> {
 public:
  static void BindFields(JsonBinder<NetworkSnifferDiagUpdateReport_mtr>& b);

  int64_t index = 0;
  bool is_dest = false;
  int64_t status = 0;
  std::string des;
  std::vector<std::string> ip_list;
  int64_t send = 0;
  double lose = 0;
  double avg_rtt = 0;
  double best_rtt = 0;
  double wst_rtt = 0;
  double j_last = 0;
  double j_wst = 0;
  double std_dev = 0;
};

// The statistics of a multi-ping run.
class NetworkSnifferDiagUpdateReport_multiPing
    : public IJsonAutoConverterImpl<NetworkSnifferDiagUpdateReport_multiPing> {
 public:
  static void BindFields(JsonBinder<NetworkSnifferDiagUpdateReport_multiPing>& b);

  int64_t packetSend = 0;
  int64_t packageReceived = 0;
  double packageLost = 0;
  double minimum = 0;
  double maximum = 0;
  double average = 0;
};

// A failed sniffer run; the page reads the curl_* keys of every network error alike.
class NetworkSnifferDiagErrorReport : public IJsonAutoConverterImpl<NetworkSnifferDiagErrorReport> {
 public:
  static void BindFields(JsonBinder<NetworkSnifferDiagErrorReport>& b);

  int64_t code = 0;
  int64_t curl_err_code = 0;
  std::string des;
  std::string curl_err_msg;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_NETWORK_REPORTS_H_
