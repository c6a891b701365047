// The PT application interface: the host application as other modules see it. Found through
// the message queue: module kPTAppModuleId hands it out for class kPTAppApiClassId.
//
// Thread-safety: main thread only. Objects it returns are owned by the application and live
// as long as it does.
#ifndef HOST_INCLUDE_PT_PT_APP_API_H_
#define HOST_INCLUDE_PT_PT_APP_API_H_

#include <string>
#include <vector>

#include "bizunit/business_unit_hub.h"
#include "pt/web_service.h"
#include "ruv/cstring.h"

namespace pt {

inline constexpr char kPTAppModuleId[] = "com.korvous.module.ZADiv";
inline constexpr char kPTAppApiClassId[] = "korvous.class.ITLPTAppAPI";

// One of the account's media servers, as browsers take ICE servers: urls such as
// "stun:host:3478", "turn:host:3478?transport=udp", "turn:host:443?transport=tcp" or
// "turns:host:443?transport=tcp", and the long-term credentials for the TURN ones.
struct MediaServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;  // a secret: never logged, shown, answered or exported
};

class IWhiteboard {
 public:
  virtual ~IWhiteboard() = default;
  virtual Ruv::CStringW GetHomeUrl() = 0;
};

// The signed-in user's account.
class IUserAccount {
 public:
  virtual ~IUserAccount() = default;
  virtual bool SupportsSipPhone() = 0;
};

class ITLPTAppAPI {
 public:
  virtual ~ITLPTAppAPI() = default;
  // The host web service; null when the application has none.
  virtual IWebService* GetDomainService() = 0;
  virtual bool IsLogined() = 0;
  // Null when the application offers no whiteboard.
  virtual IWhiteboard* GetWhiteboard() = 0;
  // Null when the account object cannot be reached.
  virtual IUserAccount* GetUserAccount() = 0;
  // A meeting, a phone call or another call-centre session is in progress.
  virtual bool IsBusy() = 0;
  // The text the page gets for a phone-test response body; false when it cannot be made.
  virtual bool ConvertPhoneTestResponse(const std::string& body, std::string* text) = 0;
  // Lets the application bring its own state up to date before diagnostic data is exported.
  virtual void PrepareDiagnosticExport() = 0;
  // slot 66: the application's business units (telemetry, device management); null when it
  // offers none.
  virtual bizunit::IBusinessUnitHub* GetBusinessUnitHub() { return nullptr; }
  // slot 67: the account's media servers; false when the application knows none.
  virtual bool GetMediaServers(std::vector<MediaServer>* /*servers*/) { return false; }
};

}  // namespace pt

#endif  // HOST_INCLUDE_PT_PT_APP_API_H_
