// The JSON of the network provider's messages: payloads made from the network-diagnostic
// library's records and adapter list, and the page form of a web-service result. Fields a
// record leaves out keep the payload's defaults. Fixed words of the library, libcurl or the
// certificate verification get their stable key beside them ("reason", in "cert_info"
// "Verify Reason"; see diagnostic_reasons.h).
//
// Thread-safety: any thread (pure functions).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_NETWORK_REPORT_BUILDER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_NETWORK_REPORT_BUILDER_H_

#include <json/json.h>

#include "netdiag/net_diagnostic.h"

namespace diagnostic {

// "local_info" and "remote_info" of a start record.
Json::Value MakeSnifferStartPayload(const PacketSniffResult& record);
Json::Value MakeSnifferErrorPayload(const PacketSniffResult& record);
Json::Value MakeMtrHopPayload(const PacketSniffResult& record);
Json::Value MakePingReplyPayload(const PacketSniffResult& record);
Json::Value MakeRouteHopPayload(const PacketSniffResult& record);
Json::Value MakeMultiPingPayload(const PacketSniffResult& record);
// "adapter_list" of an adapter query.
Json::Value MakeNetworkInfoPayload(const NetworkInfoResult& info);

// Turns a web-service result into the page's payload: drops "st_js_call_id" and gives the
// members of "cert_info" whose names hold spaces their underscore names.
void RewriteWebServiceResult(Json::Value& result);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_NETWORK_REPORT_BUILDER_H_
