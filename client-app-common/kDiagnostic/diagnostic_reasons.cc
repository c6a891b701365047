#include "diagnostic_reasons.h"

#include <iterator>

namespace diagnostic {
namespace {

constexpr ReasonSource kProbe = ReasonSource::kProbeText;
constexpr ReasonSource kWeb = ReasonSource::kWebText;
constexpr ReasonSource kVerify = ReasonSource::kVerifyError;

}  // namespace

const ReasonRow kReasons[] = {
    {"no_reply", kProbe, "no reply"},
    {"time_exceeded", kProbe, "time exceeded"},
    {"network_unreachable", kProbe, "network unreachable"},
    {"host_unreachable", kProbe, "host unreachable"},
    {"port_unreachable", kProbe, "port unreachable"},
    {"administratively_prohibited", kProbe, "administratively prohibited"},
    {"destination_unreachable", kProbe, "destination unreachable"},
    // strerror's words for a probe the kernel would not send.
    {"network_unreachable", kProbe, "Network is unreachable"},
    {"no_route_to_host", kProbe, "No route to host"},
    {"send_not_permitted", kProbe, "Operation not permitted"},
    {"send_not_permitted", kProbe, "Permission denied"},
    {"no_buffer_space", kProbe, "No buffer space available"},

    {"no_readable_certificate", kWeb, "the server presented no readable certificate"},

    {"certificate_has_expired", kVerify, "certificate has expired"},
    {"certificate_not_yet_valid", kVerify, "certificate is not yet valid"},
    {"self_signed_certificate", kVerify, "self-signed certificate"},
    {"self_signed_in_chain", kVerify, "self-signed certificate in certificate chain"},
    {"unknown_issuer", kVerify, "unable to get local issuer certificate"},
    {"unknown_issuer", kVerify, "unable to get issuer certificate"},
    {"leaf_not_verifiable", kVerify, "unable to verify the first certificate"},
    {"hostname_mismatch", kVerify, "hostname mismatch"},
    {"ip_address_mismatch", kVerify, "IP address mismatch"},
    {"certificate_revoked", kVerify, "certificate revoked"},
    {"invalid_ca", kVerify, "invalid CA certificate"},
    {"signature_failure", kVerify, "certificate signature failure"},
    {"unsuitable_purpose", kVerify, "unsupported certificate purpose"},
};
const size_t kReasonCount = std::size(kReasons);

const char* ReasonForText(ReasonSource source, const std::string& text) {
  for (const ReasonRow& row : kReasons) {
    if (row.source == source && text == row.text) return row.key;
  }
  return nullptr;
}

}  // namespace diagnostic
