// The framework's commands on other web views and on the signed-in account's service URLs.
#include <string>
#include <utility>

#include "call_too_frequently_guard.h"
#include "command_prologue.h"
#include "diagnostic_framework.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "diagnostic_tasks.h"
#include "idiagnostic_provider.h"
#include "messages/command_bodies.h"
#include "pt/web_service.h"
#include "webview/unify_webview.h"

namespace diagnostic {
namespace {

// Domain indices passed to GetDomain when no account is signed in.
constexpr int32_t kWebDomain = 0;
constexpr int32_t kMeetingDomain = 1;

// Adds one UTF-8 string per entry of kLoginedUrlFields, using the entry's key and reading the
// entry's member pointer from the URL set.
Json::Value UrlPayload(const pt::LoginedUrlSet& urls) {
  Json::Value payload(Json::objectValue);
  for (const pt::LoginedUrlField& field : pt::kLoginedUrlFields) {
    payload[field.key] = ruv_str_convert::WideToUtf8(urls.*field.member);
  }
  return payload;
}

}  // namespace

uint32_t DiagnosticFramework::OnRefreshWebviewApp(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  // Called without throttling or a page requirement.
  auto* info = BeginCommand<WebviewTaskInfo>(message, "WebviewTaskInfo", DIAG_LOG_SITE, {},
                                             diagnostic_page_, &code);
  if (info == nullptr) return code;
  IUnifyWebViewService* service = Ruv::GetUnifyWebViewService();
  if (service == nullptr) return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  // An id that names no instance is no error: the view may have closed meanwhile.
  if (IUnifyWebViewInstance* instance =
          service->GetInstance(ruv_str_convert::Utf8ToWide(info->webviewGuid))) {
    instance->Reload();
  }
  return RESULT_DIAGNOSTIC_SUCCESS;
}

uint32_t DiagnosticFramework::OnCloseWebviewApp(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  // Only runs the common command checks and returns their code; no view is closed here.
  BeginCommand<WebviewTaskInfo>(message, "WebviewTaskInfo", DIAG_LOG_SITE, {}, diagnostic_page_,
                                &code);
  return code;
}

uint32_t DiagnosticFramework::OnGetLoginedUrls(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  auto* info = BeginCommand<MsgBodyBase>(message, "MsgBodyBase", DIAG_LOG_SITE,
                                         {Throttle("GetLoginedUrls")}, diagnostic_page_, &code);
  if (info == nullptr) return code;
  if (!InitPTAndWebSvr()) {
    DIAG_LOG(kLogError) << " pWebService is nullptr";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  pt::LoginedUrlSet urls;
  Ruv::CStringW whiteboard_home;
  bool has_whiteboard = false;
  // When signed in, the full URL set and, if there is one, the whiteboard home are returned.
  // Otherwise only the web and meeting domains are filled, and the other fields keep their
  // defaults.
  if (ptAppApi_->IsLogined()) {
    webService_->GetLoginedUrls(0, &urls);
    if (pt::IWhiteboard* whiteboard = ptAppApi_->GetWhiteboard()) {
      whiteboard_home = whiteboard->GetHomeUrl();
      has_whiteboard = true;
    }
  } else {
    urls.webDomain = webService_->GetDomain(kWebDomain, 0);
    urls.meetingDomain = webService_->GetDomain(kMeetingDomain, 0);
  }
  Json::Value reply(Json::objectValue);
  reply["payload"] = UrlPayload(urls);
  // whiteboardHome appears in the payload only when a whiteboard was found.
  if (has_whiteboard)
    reply["payload"]["whiteboardHome"] = ruv_str_convert::WideToUtf8(whiteboard_home);
  reply["context"] = info->context;
  PostMessageToWebview(message->jsCallId, 0, reply);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

uint32_t DiagnosticFramework::OnCustomizeCommand(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  auto* info = BeginCommand<CustomizeCmdInfo>(message, "CustomizeCmdInfo", DIAG_LOG_SITE, {},
                                              diagnostic_page_, &code);
  if (info == nullptr) return code;
  // Only running tasks qualify; parked tasks and groups give INVALID_PARAM.
  const std::shared_ptr<TaskDetailInfo> task = FindRunningTask(info->taskId);
  if (task == nullptr || task->provider == nullptr) {
    DIAG_LOG(kLogError) << " Invalid "
                        << "taskId"
                        << " " << info->taskId;
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  // 0 means the provider answers the page itself.
  return task->provider->OnReceiveDiagnosticCommand(message);
}

}  // namespace diagnostic
