// The host web service as the PT application hands it out: memory-log dumps, the service
// domains and URLs of the signed-in account, and authorised requests to the account's web
// services (the phone test).
//
// A request is an HttpRequestEntity given to SendRequest. The transfer runs wherever the host
// likes; the host runs the entity's response callback and then tells its owner, both on the
// main thread. Entities and owners are shared: the host keeps them alive until then.
//
// Thread-safety: main thread only.
#ifndef HOST_INCLUDE_PT_WEB_SERVICE_H_
#define HOST_INCLUDE_PT_WEB_SERVICE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ruv/cstring.h"

namespace TL_webservice {

// Something that a request reports to when it ends.
class CallbackableEntity {
 public:
  virtual ~CallbackableEntity() = default;
  // Runs on the main thread once the request this object owns has ended.
  virtual void OnRequestFinished() {}

  Ruv::CStringW request_id;  // set by the host when the request starts
};

}  // namespace TL_webservice

namespace pt {

// The service URLs of the signed-in account; empty where the host has no value.
struct LoginedUrlSet {
  Ruv::CStringW file;
  Ruv::CStringW pollingServiceUrl;
  Ruv::CStringW roomAlertDomain;
  Ruv::CStringW fileExpress4ImageAudio;
  Ruv::CStringW webDomain;
  Ruv::CStringW logDomain;
  Ruv::CStringW meetingDomain;
  Ruv::CStringW monitorDomain;
  Ruv::CStringW contactDomain;
  Ruv::CStringW webinarJidDomain;
  Ruv::CStringW integrationDomain;
  Ruv::CStringW onKorvoDomain;
  Ruv::CStringW snowplowCollectionUrl;
  Ruv::CStringW xmsDomain;
  Ruv::CStringW jidDomain;
  Ruv::CStringW kiwiIndexUrl;
  Ruv::CStringW asyncImDomain;
  Ruv::CStringW PAAPCollectionUrl;
  Ruv::CStringW meshDomain;
  Ruv::CStringW korvoEventsTabUrl;
  Ruv::CStringW openCalendarDomain;
  Ruv::CStringW briarDomain;
  Ruv::CStringW krsDomain;
};

// The service URLs by the key "GetLoginedUrls" and pt_app.json give each, in that order.
struct LoginedUrlField {
  const char* key;
  Ruv::CStringW LoginedUrlSet::*member;
};
inline constexpr LoginedUrlField kLoginedUrlFields[] = {
    {"file", &LoginedUrlSet::file},
    {"pollingServiceUrl", &LoginedUrlSet::pollingServiceUrl},
    {"roomAlertDomain", &LoginedUrlSet::roomAlertDomain},
    {"fileExpress4ImageAudio", &LoginedUrlSet::fileExpress4ImageAudio},
    {"webDomain", &LoginedUrlSet::webDomain},
    {"logDomain", &LoginedUrlSet::logDomain},
    {"meetingDomain", &LoginedUrlSet::meetingDomain},
    {"monitorDomain", &LoginedUrlSet::monitorDomain},
    {"contactDomain", &LoginedUrlSet::contactDomain},
    {"webinarJidDomain", &LoginedUrlSet::webinarJidDomain},
    {"integrationDomain", &LoginedUrlSet::integrationDomain},
    {"onKorvoDomain", &LoginedUrlSet::onKorvoDomain},
    {"snowplowCollectionUrl", &LoginedUrlSet::snowplowCollectionUrl},
    {"xmsDomain", &LoginedUrlSet::xmsDomain},
    {"jidDomain", &LoginedUrlSet::jidDomain},
    {"kiwiIndexUrl", &LoginedUrlSet::kiwiIndexUrl},
    {"asyncImDomain", &LoginedUrlSet::asyncImDomain},
    {"PAAPCollectionUrl", &LoginedUrlSet::PAAPCollectionUrl},
    {"meshDomain", &LoginedUrlSet::meshDomain},
    {"korvoEventsTabUrl", &LoginedUrlSet::korvoEventsTabUrl},
    {"openCalendarDomain", &LoginedUrlSet::openCalendarDomain},
    {"briarDomain", &LoginedUrlSet::briarDomain},
    {"krsDomain", &LoginedUrlSet::krsDomain},
};

// One HTTP request and, once it has ended, its outcome.
class HttpRequestEntity : public TL_webservice::CallbackableEntity {
 public:
  enum Method : int32_t { kGet = 0, kPost = 1 };
  // The body is an opaque byte string sent as it is.
  static constexpr int32_t kBodyBytes = 2;

  using ResponseCallback = std::function<void(HttpRequestEntity& entity)>;

  HttpRequestEntity(std::shared_ptr<TL_webservice::CallbackableEntity> owner,
                    ResponseCallback on_response)
      : owner_(std::move(owner)), on_response_(std::move(on_response)) {}

  // Adds a header unless one of that name (any case) is there; false then.
  bool AddHeader(const std::string& name, const std::string& value);
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

  // Called by the host on the main thread when the request has ended: the response callback,
  // then the owner's OnRequestFinished.
  void Finish();

  const std::shared_ptr<TL_webservice::CallbackableEntity>& owner() const { return owner_; }

  // Request, set by the sender's caller.
  int32_t method = kGet;
  Ruv::CStringW url;
  std::string body;  // sent only when body_kind is kBodyBytes
  int32_t body_kind = 0;
  int32_t entity_flag = 0;  // 1: the request carries its own authorisation

  // Outcome, set by the host before Finish.
  int32_t http_status = 0;  // 0 when no HTTP answer arrived
  std::string response_body;
  int32_t error = 0;  // 0, or the host's transfer error
  std::string error_text;

 private:
  std::shared_ptr<TL_webservice::CallbackableEntity> owner_;
  ResponseCallback on_response_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

class IWebService {
 public:
  virtual ~IWebService() = default;
  // Writes the memory log to `path`; nonzero on success.
  virtual int32_t DumpMemoryLogToFile(const Ruv::CStringW& path, int32_t flags) = 0;
  // kind 0: the web domain, kind 1: the meeting domain; empty when unknown.
  virtual Ruv::CStringW GetDomain(int32_t kind, int32_t reserved) = 0;
  // Fills the service URLs of the signed-in account.
  virtual void GetLoginedUrls(int32_t reserved, LoginedUrlSet* urls) = 0;
  // The scheme and host the phone requests go to; empty when not available.
  virtual void QueryPhoneDomain(Ruv::CStringW* domain, HttpRequestEntity* entity,
                                int32_t* code) = 0;
  // The signed-in user's access key for the phone requests; empty when not available.
  virtual void QueryPhoneAccessKey(Ruv::CStringW* key) = 0;
  // Starts the request; nonzero when started, and the entity's request_id is set then.
  virtual int32_t SendRequest(const std::shared_ptr<HttpRequestEntity>& entity) = 0;
};

}  // namespace pt

#endif  // HOST_INCLUDE_PT_WEB_SERVICE_H_
