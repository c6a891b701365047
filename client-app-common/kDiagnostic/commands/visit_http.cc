// "VisitHttp", the phone test: one of two fixed, authorised requests to the telephony web
// service of the signed-in account; the answer is posted to the page when it arrives.
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "command_context.h"
#include "diagnostic_log.h"
#include "diagnostic_request_handler.h"
#include "diagnostic_result_codes.h"
#include "fnv1a_hash.h"
#include "messages/command_bodies.h"
#include "page_outlet.h"
#include "pt_services.h"

namespace diagnostic {
namespace {

// These are codes for the page's "get" and "post"; 0 stands for an unrecognised string inside
// CheckHttpParams.
enum PhoneTestMethod : int32_t { kMethodGet = 1, kMethodPost = 2 };
// The request type is the key into PhoneTestPaths and decides the name sent back as req_type.
enum PhoneTestRequest : int32_t { kUserSipConf = 1, kSipUserAuth = 2 };

constexpr char kUserSipConfName[] = "getUserSipConf";
constexpr char kSipUserAuthName[] = "getSipUserAuth";
constexpr int32_t kHttpOk = 200;

// What the page asked for, checked.
struct PhoneTestChoice {
  // Both fields stay 0 until CheckHttpParams fills them, and any 0 is rejected there, so later
  // steps only ever see 1 or 2.
  int32_t method = 0;
  int32_t reqType = 0;
};

// Built once, on the first call. Both valid request types have entries, so at() cannot throw for a
// checked choice.
const std::unordered_map<int32_t, Ruv::CStringW, Fnv1aHash>& PhoneTestPaths() {
  static const std::unordered_map<int32_t, Ruv::CStringW, Fnv1aHash> paths = {
      {kUserSipConf, L"/api/v2/pbx/webRTC/pb/getUserSipConf"},
      {kSipUserAuth, L"/api/v2/pbx/webRTC/pb/getSipUserAuth"}};
  return paths;
}

// Hands a request's outcome to the handler that owns it; the handler's completion then
// reaches the page only if the framework still exists.
void CopyResponse(pt::HttpRequestEntity& entity) {
  // owner() gives back the handler the entity was built with; any other owner casts to null, and
  // nothing is copied.
  auto* handler = dynamic_cast<kDiagnosticRequestHandler*>(entity.owner().get());
  if (handler == nullptr) return;
  handler->httpStatus = entity.http_status;
  // An empty body leaves any earlier responseBody in place.
  if (!entity.response_body.empty()) handler->responseBody = entity.response_body;
  handler->error = entity.error;
}

// The request type is checked before the method, so with both wrong only the type is logged. The
// match is exact: "getSipUserAuth" with "post" gives {2, 2}, while "GET" is rejected.
ResultCode CheckHttpParams(const VisitHttpInfo& info, PhoneTestChoice* choice) {
  choice->reqType = info.req_type == kUserSipConfName   ? kUserSipConf
                    : info.req_type == kSipUserAuthName ? kSipUserAuth
                                                        : 0;
  if (choice->reqType == 0) {
    DIAG_LOG(kLogError) << " invalid request type";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  choice->method = info.method == "get" ? kMethodGet : info.method == "post" ? kMethodPost : 0;
  if (choice->method == 0) {
    DIAG_LOG(kLogError) << " invalid method";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  return RESULT_DIAGNOSTIC_SUCCESS;
}

// Checks run in a fixed order: signed in, SIP phone support, then no call or meeting running. The
// first one that fails decides the code.
ResultCode HttpVisitPreCheck_PhoneTest(pt::ITLPTAppAPI* app_api) {
  pt::IUserAccount* account = app_api != nullptr ? app_api->GetUserAccount() : nullptr;
  // Without an account object the host cannot tell; the service itself decides then.
  if (account == nullptr) return RESULT_DIAGNOSTIC_SUCCESS;
  if (!app_api->IsLogined()) {
    DIAG_LOG(kLogError) << " client not login";
    return RESULT_DIAGNOSTIC_NOT_LOGIN;
  }
  if (!account->SupportsSipPhone()) {
    DIAG_LOG(kLogError) << " account not support sipphone";
    return RESULT_DIAGNOSTIC_FEATURE_NOT_SUPPORT;
  }
  if (app_api->IsBusy()) {
    DIAG_LOG(kLogError) << " cci/meeting/phone is running now";
    return RESULT_DIAGNOSTIC_OTHER_INSTANCE_RUNNING;
  }
  return RESULT_DIAGNOSTIC_SUCCESS;
}

// Method and request name are rebuilt from the checked choice, not copied from the page's strings.
// Post data is copied only for a post, so a get that carries post_data sends none.
void FormatDiagnosticCommonParam(const WebMsgHeader& message, const VisitHttpInfo& info,
                                 const PhoneTestChoice& choice, DiagnosticCommonParam* params) {
  params->method = choice.method == kMethodGet ? L"get" : L"post";
  params->reqType = choice.reqType == kUserSipConf ? kUserSipConfName : kSipUserAuthName;
  params->urlParam = ruv_str_convert::Utf8ToWide(info.url_param);
  if (choice.method == kMethodPost) params->postData = info.post_data;
  params->jsCallId = message.jsCallId;
}

// The domain and the access key both come from the web service; if either is empty, the command
// fails as unsupported and sends nothing.
ResultCode ConstructPhoneTestRequest(pt::IWebService& web_service,
                                     const DiagnosticCommonParam& params,
                                     pt::HttpRequestEntity* entity) {
  Ruv::CStringW domain;
  int32_t domain_code = 0;
  web_service.QueryPhoneDomain(&domain, entity, &domain_code);
  Ruv::CStringW access_key;
  web_service.QueryPhoneAccessKey(&access_key);
  if (domain.IsEmpty() || access_key.IsEmpty()) {
    DIAG_LOG(kLogError)
        << "[CTLWebServiceContext::GetRequestForDiagnostic_PhoneTest] method/pak/domain cannot "
           "be empty";
    return RESULT_DIAGNOSTIC_FEATURE_NOT_SUPPORT;
  }
  entity->method =
      params.method == L"get" ? pt::HttpRequestEntity::kGet : pt::HttpRequestEntity::kPost;
  // For a domain D and url_param "a=1", the URL is D/api/v2/pbx/webRTC/pb/getUserSipConf?a=1;
  // without url_param no "?" is added.
  entity->url = domain + params.path;
  if (!params.urlParam.IsEmpty()) entity->url += L"?" + params.urlParam;
  // A post with empty data is sent with no body.
  if (entity->method == pt::HttpRequestEntity::kPost && !params.postData.empty()) {
    entity->body = params.postData;
    entity->body_kind = pt::HttpRequestEntity::kBodyBytes;
  }
  entity->entity_flag = 1;
  // The access key is sent as a bearer token.
  entity->AddHeader("Authorization", "Bearer " + ruv_str_convert::WideToUtf8(access_key));
  return RESULT_DIAGNOSTIC_SUCCESS;
}

// Runs from the handler's completion. Each failed check only logs, and the page then gets no
// answer to this call.
void OnGetDiagnosticPhoneTestResponse(PageOutlet& outlet, const PtServices& pt,
                                      kDiagnosticRequestHandler& handler) {
  if (pt.app() == nullptr) {
    DIAG_LOG(kLogError) << " ptapi/req is nullptr";
    return;
  }
  if (outlet.page() == nullptr) {
    DIAG_LOG(kLogError) << " diagnostic_page_ is nullptr";
    return;
  }
  // The call id and request name are both needed to address the reply and label it.
  if (handler.params.jsCallId.empty() || handler.params.reqType.empty()) {
    DIAG_LOG(kLogError) << " jscallid or req type is empty";
    return;
  }
  std::string text;
  // The raw response body is converted by the app before it is sent as http_resp; http_code
  // carries the status unchanged.
  pt.app()->ConvertPhoneTestResponse(handler.responseBody, &text);
  Json::Value reply(Json::objectValue);
  reply["req_type"] = handler.params.reqType;
  reply["http_resp"] = text;
  reply["http_code"] = handler.httpStatus;
  // Only 200 counts as success. A 404 posts HTTP_ERROR with the same reply, including http_code
  // 404.
  outlet.Post(
      handler.params.jsCallId,
      handler.httpStatus == kHttpOk ? RESULT_DIAGNOSTIC_SUCCESS : RESULT_DIAGNOSTIC_HTTP_ERROR,
      reply);
}

ResultCode SendPhoneTestRequest(CommandContext& ctx, const WebMsgHeader& message,
                                const VisitHttpInfo& info, const PhoneTestChoice& choice) {
  // The completion keeps a weak lifetime and raw pointers into ctx, and uses those pointers only
  // while the lifetime can still be locked.
  std::shared_ptr<kDiagnosticRequestHandler> handler(new (std::nothrow) kDiagnosticRequestHandler(
      [lifetime = ctx.lifetime, outlet = &ctx.outlet,
       pt = &ctx.pt](kDiagnosticRequestHandler& finished) {
        if (const auto alive = lifetime.lock()) {
          OnGetDiagnosticPhoneTestResponse(*outlet, *pt, finished);
        }
      }));
  if (handler == nullptr) {
    DIAG_LOG(kLogError) << "new kDiagnosticRequestHandler fail";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  // The path is set here because FormatDiagnosticCommonParam does not fill it; at() is safe for a
  // checked choice.
  handler->params.path = PhoneTestPaths().at(choice.reqType);
  FormatDiagnosticCommonParam(message, info, choice, &handler->params);
  // The handler is the owner that CopyResponse reads back through owner(), and CopyResponse is the
  // routine handed the outcome.
  auto entity = std::make_shared<pt::HttpRequestEntity>(handler, &CopyResponse);
  const ResultCode code =
      ConstructPhoneTestRequest(*ctx.pt.webService(), handler->params, entity.get());
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;
  // A 0 from SendRequest means the request was not sent. The request id is stored only once the
  // send has succeeded.
  if (ctx.pt.webService()->SendRequest(entity) == 0) {
    DIAG_LOG(kLogError) << " SendRequest failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  handler->request_id = entity->request_id;
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace

// The command's code reports only whether the request went out; the HTTP answer reaches the page
// later through the handler.
ResultCode HandleVisitHttp(CommandContext& ctx, const WebMsgHeaderPtr& message,
                           VisitHttpInfo& info) {
  if (!ctx.pt.Find()) {
    DIAG_LOG(kLogError) << "InitPTAndWebSvr fail";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  PhoneTestChoice choice;
  // Parameters are checked before the account, so a bad request type fails even when signed out.
  ResultCode code = CheckHttpParams(info, &choice);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;
  code = HttpVisitPreCheck_PhoneTest(ctx.pt.app());
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;
  return SendPhoneTestRequest(ctx, *message, info, choice);
}

}  // namespace diagnostic
