// The phone test: "VisitHttp" sends one of two fixed, authorised requests to the telephony web
// service of the signed-in account, and posts the answer back to the page.
#include <memory>
#include <new>
#include <string>

#include "command_prologue.h"
#include "diagnostic_framework.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "messages/command_bodies.h"

namespace diagnostic {
namespace {

// The page sends "get" or "post"; CheckHttpParams maps them to these values, and 0 stands for
// none.
enum PhoneTestMethod : int32_t { kMethodGet = 1, kMethodPost = 2 };
enum PhoneTestRequest : int32_t { kUserSipConf = 1, kSipUserAuth = 2 };

constexpr char kUserSipConfName[] = "getUserSipConf";
constexpr char kSipUserAuthName[] = "getSipUserAuth";
// Only status 200 is posted to the page as success.
constexpr int32_t kHttpOk = 200;

// Hands a request's outcome to the handler that owns it; the handler's completion then
// reaches the framework only if it still exists.
void CopyResponse(pt::HttpRequestEntity& entity) {
  // The owner is the handler given to the entity when it was built. When the cast fails, nothing
  // is copied. An empty body leaves the handler's earlier body in place.
  auto* handler = dynamic_cast<kDiagnosticRequestHandler*>(entity.owner().get());
  if (handler == nullptr) return;
  handler->httpStatus = entity.http_status;
  if (!entity.response_body.empty()) handler->responseBody = entity.response_body;
  handler->error = entity.error;
}

}  // namespace

// Maps each request type to its service path; SendPhoneTestRequest looks it up.
DiagnosticFramework::PhoneTestPaths DiagnosticFramework::MakePhoneTestPaths() {
  return {{kUserSipConf, L"/api/v2/pbx/webRTC/pb/getUserSipConf"},
          {kSipUserAuth, L"/api/v2/pbx/webRTC/pb/getSipUserAuth"}};
}

// No throttle is named, but the page is required. Success here only means the request was sent.
// The page's answer comes later from OnGetDiagnosticPhoneTestResponse.
uint32_t DiagnosticFramework::OnVisitHttp(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  auto* info =
      BeginCommand<VisitHttpInfo>(message, "VisitHttpInfo", DIAG_LOG_SITE,
                                  {nullptr, PageNeed::kNeedsPage}, diagnostic_page_, &code);
  if (info == nullptr) return code;
  if (!InitPTAndWebSvr()) {
    DIAG_LOG(kLogError) << "InitPTAndWebSvr fail";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  int32_t method = 0;
  int32_t req_type = 0;
  if (!CheckHttpParams(message, &code, &method, &req_type)) return code;
  if (!HttpVisitPreCheck_PhoneTest(ptAppApi_, &code)) return code;
  if (!SendPhoneTestRequest(message, method, req_type, &code)) return code;
  return RESULT_DIAGNOSTIC_SUCCESS;
}

bool DiagnosticFramework::CheckHttpParams(const WebMsgHeaderPtr& message, uint32_t* code,
                                          int32_t* method, int32_t* req_type) {
  // Relies on BeginCommand in OnVisitHttp having found a VisitHttpInfo body in the same message.
  const VisitHttpInfo& info = *message->BodyAs<VisitHttpInfo>();
  *req_type = info.req_type == kUserSipConfName   ? kUserSipConf
              : info.req_type == kSipUserAuthName ? kSipUserAuth
                                                  : 0;
  // Only the exact names are accepted: "getUserSipConf" gives 1, and any other text gives 0 and
  // INVALID_PARAM.
  if (*req_type == 0) {
    DIAG_LOG(kLogError) << " invalid request type";
    *code = RESULT_DIAGNOSTIC_INVALID_PARAM;
    return false;
  }
  *method = info.method == "get" ? kMethodGet : info.method == "post" ? kMethodPost : 0;
  // Only lowercase "get" and "post" are accepted; "GET" gives INVALID_PARAM.
  if (*method == 0) {
    DIAG_LOG(kLogError) << " invalid method";
    *code = RESULT_DIAGNOSTIC_INVALID_PARAM;
    return false;
  }
  return true;
}

bool DiagnosticFramework::HttpVisitPreCheck_PhoneTest(pt::ITLPTAppAPI* app_api, uint32_t* code) {
  // A null app_api also yields a null account and passes.
  pt::IUserAccount* account = app_api != nullptr ? app_api->GetUserAccount() : nullptr;
  // Without an account object the host cannot tell; the service itself decides then.
  if (account == nullptr) return true;
  // The order decides the code: not logged in, then no SIP support, then busy.
  if (!app_api->IsLogined()) {
    DIAG_LOG(kLogError) << " client not login";
    *code = RESULT_DIAGNOSTIC_NOT_LOGIN;
    return false;
  }
  if (!account->SupportsSipPhone()) {
    DIAG_LOG(kLogError) << " account not support sipphone";
    *code = RESULT_DIAGNOSTIC_FEATURE_NOT_SUPPORT;
    return false;
  }
  if (app_api->IsBusy()) {
    DIAG_LOG(kLogError) << " cci/meeting/phone is running now";
    *code = RESULT_DIAGNOSTIC_OTHER_INSTANCE_RUNNING;
    return false;
  }
  return true;
}

bool DiagnosticFramework::SendPhoneTestRequest(const WebMsgHeaderPtr& message, int32_t method,
                                               int32_t req_type, uint32_t* code) {
  // The completion captures only a weak pointer, so an answer that arrives after the framework is
  // gone is ignored.
  std::weak_ptr<DiagnosticFramework> weak_self = weak_from_this();
  // The nothrow allocation yields null on failure instead of throwing, and the check below catches
  // it.
  std::shared_ptr<kDiagnosticRequestHandler> handler(new (std::nothrow) kDiagnosticRequestHandler(
      [weak_self](kDiagnosticRequestHandler& finished) {
        if (std::shared_ptr<DiagnosticFramework> self = weak_self.lock()) {
          self->OnGetDiagnosticPhoneTestResponse(finished);
        }
      }));
  if (handler == nullptr) {
    DIAG_LOG(kLogError) << "new kDiagnosticRequestHandler fail";
    *code = RESULT_DIAGNOSTIC_INTERNAL_ERROR;
    return false;
  }
  // req_type is already validated, but a type missing from the map still fails here.
  const auto path = phoneTestPaths_.find(req_type);
  if (path == phoneTestPaths_.end()) {
    DIAG_LOG(kLogError) << " invalid request type";
    *code = RESULT_DIAGNOSTIC_INVALID_PARAM;
    return false;
  }
  handler->params.path = path->second;
  if (!FormatDiagnosticCommonParam(message, method, req_type, code, &handler->params)) {
    return false;
  }
  // The entity keeps the handler as its owner, and CopyResponse later reaches the handler through
  // it.
  auto entity = std::make_shared<pt::HttpRequestEntity>(handler, &CopyResponse);
  if (!ConstructPhoneTestRequest(handler, entity.get(), code)) return false;
  // A returned id of 0 counts as failure. The id is stored on the handler only after a successful
  // send.
  if (webService_->SendRequest(entity) == 0) {
    DIAG_LOG(kLogError) << " SendRequest failed";
    *code = RESULT_DIAGNOSTIC_INTERNAL_ERROR;
    return false;
  }
  handler->request_id = entity->request_id;
  return true;
}

bool DiagnosticFramework::FormatDiagnosticCommonParam(const WebMsgHeaderPtr& message,
                                                      int32_t method, int32_t req_type,
                                                      uint32_t* code,
                                                      DiagnosticCommonParam* params) {
  // The method is checked again here, so other callers cannot pass a value outside the two known
  // methods.
  if (method != kMethodGet && method != kMethodPost) {
    DIAG_LOG(kLogError) << " invalid http method";
    *code = RESULT_DIAGNOSTIC_INVALID_PARAM;
    return false;
  }
  const VisitHttpInfo& info = *message->BodyAs<VisitHttpInfo>();
  params->method = method == kMethodGet ? L"get" : L"post";
  params->reqType = req_type == kUserSipConf ? kUserSipConfName : kSipUserAuthName;
  params->urlParam = ruv_str_convert::Utf8ToWide(info.url_param);
  // Post data is carried only for POST; a GET never sends a body.
  if (method == kMethodPost) params->postData = info.post_data;
  params->jsCallId = message->jsCallId;
  return true;
}

bool DiagnosticFramework::ConstructPhoneTestRequest(
    const std::shared_ptr<kDiagnosticRequestHandler>& handler, pt::HttpRequestEntity* entity,
    uint32_t* code) {
  if (handler == nullptr || entity == nullptr) {
    *code = RESULT_DIAGNOSTIC_INTERNAL_ERROR;
    return false;
  }
  const DiagnosticCommonParam& params = handler->params;
  Ruv::CStringW domain;
  int32_t domain_code = 0;
  webService_->QueryPhoneDomain(&domain, entity, &domain_code);
  Ruv::CStringW access_key;
  webService_->QueryPhoneAccessKey(&access_key);
  // An empty method gives INVALID_PARAM; an empty domain or access key gives FEATURE_NOT_SUPPORT.
  if (params.method.IsEmpty() || domain.IsEmpty() || access_key.IsEmpty()) {
    DIAG_LOG(kLogError)
        << "[CTLWebServiceContext::GetRequestForDiagnostic_PhoneTest] method/pak/domain cannot "
           "be empty";
    *code = params.method.IsEmpty() ? RESULT_DIAGNOSTIC_INVALID_PARAM
                                    : RESULT_DIAGNOSTIC_FEATURE_NOT_SUPPORT;
    return false;
  }
  if (params.method == L"get") {
    entity->method = pt::HttpRequestEntity::kGet;
  } else if (params.method == L"post") {
    entity->method = pt::HttpRequestEntity::kPost;
  } else {
    DIAG_LOG(kLogError) << " invalid http method";
    *code = RESULT_DIAGNOSTIC_INVALID_PARAM;
    return false;
  }
  // For example, domain D, path P and urlParam "a=1" give D + P + "?a=1". With an empty urlParam,
  // no "?" is added.
  entity->url = domain + params.path;
  if (!params.urlParam.IsEmpty()) entity->url += L"?" + params.urlParam;
  // A body is set only for POST with non-empty data.
  if (entity->method == pt::HttpRequestEntity::kPost && !params.postData.empty()) {
    entity->body = params.postData;
    entity->body_kind = pt::HttpRequestEntity::kBodyBytes;
  }
  entity->entity_flag = 1;
  // The access key is sent as a bearer token.
  entity->AddHeader("Authorization", "Bearer " + ruv_str_convert::WideToUtf8(access_key));
  return true;
}

// Each early return leaves the page without an answer for this jsCallId.
void DiagnosticFramework::OnGetDiagnosticPhoneTestResponse(kDiagnosticRequestHandler& handler) {
  if (ptAppApi_ == nullptr) {
    DIAG_LOG(kLogError) << " ptapi/req is nullptr";
    return;
  }
  if (diagnostic_page_ == nullptr) {
    DIAG_LOG(kLogError) << " diagnostic_page_ is nullptr";
    return;
  }
  if (handler.params.jsCallId.empty() || handler.params.reqType.empty()) {
    DIAG_LOG(kLogError) << " jscallid or req type is empty";
    return;
  }
  std::string text;
  ptAppApi_->ConvertPhoneTestResponse(handler.responseBody, &text);
  Json::Value reply(Json::objectValue);
  reply["req_type"] = handler.params.reqType;
  reply["http_resp"] = text;
  reply["http_code"] = handler.httpStatus;
  // The HTTP status is always in the reply; the code is 0 only for status 200, otherwise
  // HTTP_ERROR.
  PostMessageToWebview(
      handler.params.jsCallId,
      handler.httpStatus == kHttpOk ? 0 : static_cast<int32_t>(RESULT_DIAGNOSTIC_HTTP_ERROR),
      reply);
}

}  // namespace diagnostic
