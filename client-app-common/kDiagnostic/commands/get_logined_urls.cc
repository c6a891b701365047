// "GetLoginedUrls": the service URLs of the signed-in account, or the two domains before
// sign-in.
#include "command_context.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "logined_urls.h"
#include "messages/diag_msg.h"
#include "page_outlet.h"
#include "pt/web_service.h"
#include "pt_services.h"

namespace diagnostic {
namespace {

// Each entry of kLoginedUrlFields pairs a JSON key with a member pointer into LoginedUrlSet. The
// loop copies every member as UTF-8 under its key, so a field added to that table appears in the
// reply with no change here.
Json::Value UrlPayload(const pt::LoginedUrlSet& urls) {
  Json::Value payload(Json::objectValue);
  for (const pt::LoginedUrlField& field : pt::kLoginedUrlFields) {
    payload[field.key] = ruv_str_convert::WideToUtf8(urls.*field.member);
  }
  return payload;
}

}  // namespace

ResultCode HandleGetLoginedUrls(CommandContext& ctx, const WebMsgHeaderPtr& message,
                                MsgBodyBase& info) {
  // app() and webService() are dereferenced below without their own checks, so this lookup has to
  // succeed first.
  if (!ctx.pt.Find()) {
    DIAG_LOG(kLogError) << " pWebService is nullptr";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  pt::ITLPTAppAPI& app = *ctx.pt.app();
  pt::IWebService& web_service = *ctx.pt.webService();
  const pt::LoginedUrlSet urls = ReadLoginedUrls(app, web_service);
  Ruv::CStringW whiteboard_home;
  bool has_whiteboard = false;
  // whiteboardHome appears only when the account is signed in and a whiteboard object exists;
  // otherwise the key is absent, not empty.
  if (app.IsLogined()) {
    if (pt::IWhiteboard* whiteboard = app.GetWhiteboard()) {
      whiteboard_home = whiteboard->GetHomeUrl();
      has_whiteboard = true;
    }
  }
  Json::Value reply(Json::objectValue);
  reply["payload"] = UrlPayload(urls);
  if (has_whiteboard)
    reply["payload"]["whiteboardHome"] = ruv_str_convert::WideToUtf8(whiteboard_home);
  // The request's context is echoed next to the payload.
  reply["context"] = info.context;
  ctx.outlet.Post(message->jsCallId, RESULT_DIAGNOSTIC_SUCCESS, reply);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
