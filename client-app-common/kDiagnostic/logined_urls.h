// The account's service addresses as GetLoginedUrls answers them: the signed-in account's
// service URLs, or the web and meeting domains before sign-in.
//
// Thread-safety: main thread only (it asks the PT application).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_LOGINED_URLS_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_LOGINED_URLS_H_

#include <string>
#include <vector>

#include "pt/pt_app_api.h"
#include "pt/web_service.h"

namespace diagnostic {

pt::LoginedUrlSet ReadLoginedUrls(pt::ITLPTAppAPI& app, pt::IWebService& web_service);

// The http(s) values of `urls` in the order of kLoginedUrlFields, one per host and port.
std::vector<std::string> WebAddressesOf(const pt::LoginedUrlSet& urls);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_LOGINED_URLS_H_
