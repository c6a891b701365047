// The media servers a media task tries: from the task's "servers" (ICE-style entries, or
// "host[:port]" texts meaning stun: and turn: on that host, with no credentials of their own) or
// from the account's list, turned into endpoints in the order a call falls back: every plain STUN
// (UDP) first, then TURN over UDP, over TCP and over TLS.
//
// Thread-safety: pure functions; any thread.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_MEDIA_SERVER_LIST_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_MEDIA_SERVER_LIST_H_

#include <json/json.h>

#include <optional>
#include <vector>

#include "netdiag/media_probe.h"
#include "pt/pt_app_api.h"

namespace diagnostic {

// The servers of a task's "servers" array; none when it is malformed (an entry of another
// type, a url that is not a STUN or TURN url, a host with characters no host has).
std::optional<std::vector<pt::MediaServer>> MediaServersFromParams(const Json::Value& servers);

// The endpoints of `servers` in fallback order; urls that cannot be read are left out.
std::vector<MediaEndpoint> MediaEndpointsOf(const std::vector<pt::MediaServer>& servers);

// Gives each relay endpoint of `named` that came without a user name or credential those the
// account holds for a relay on the same host: a relay named by hand is the account's relay,
// and its credential goes to no other host.
void LendAccountCredentials(const std::vector<MediaEndpoint>& account,
                            std::vector<MediaEndpoint>* named);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_MEDIA_SERVER_LIST_H_
