#include "scripted_pt_app.h"

#include <cstring>
#include <fstream>

namespace host::testing {
namespace {

bool IsHttpUrl(const Ruv::CStringW& url) {
  return url.rfind(L"http://", 0) == 0 || url.rfind(L"https://", 0) == 0;
}

}  // namespace

int32_t ScriptedWebService::DumpMemoryLogToFile(const Ruv::CStringW& path, int32_t /*flags*/) {
  dump_paths.push_back(ruv_str_convert::WideToUtf8(path));
  if (!dump_result) return 0;
  std::ofstream out(dump_paths.back(), std::ios::binary | std::ios::trunc);
  out << dump_text;
  out.close();
  return out.fail() ? 0 : 1;
}

Ruv::CStringW ScriptedWebService::GetDomain(int32_t kind, int32_t /*reserved*/) {
  return kind == 0 ? web_domain : kind == 1 ? meeting_domain : Ruv::CStringW();
}

void ScriptedWebService::GetLoginedUrls(int32_t /*reserved*/, pt::LoginedUrlSet* out) {
  if (out != nullptr) *out = urls;
}

void ScriptedWebService::QueryPhoneDomain(Ruv::CStringW* domain, pt::HttpRequestEntity*,
                                          int32_t* code) {
  if (domain != nullptr) *domain = phone_domain;
  if (code != nullptr) *code = 0;
}

void ScriptedWebService::QueryPhoneAccessKey(Ruv::CStringW* key) {
  if (key != nullptr) *key = phone_access_key;
}

int32_t ScriptedWebService::SendRequest(const std::shared_ptr<pt::HttpRequestEntity>& entity) {
  if (!send_result || entity == nullptr || !IsHttpUrl(entity->url)) return 0;
  requests.push_back(entity);
  entity->request_id = L"req-" + std::to_wstring(requests.size());
  return 1;
}

ScriptedPtApp::ScriptedPtApp() {
  if (Ruv::IRuvMessageQueueService* queue = RuvMQ_GetService()) queue->RegisterModule(this);
}

ScriptedPtApp::~ScriptedPtApp() {
  if (Ruv::IRuvMessageQueueService* queue = RuvMQ_GetService()) {
    queue->UnregisterModule(pt::kPTAppModuleId);
  }
}

void* ScriptedPtApp::QueryInterface(const char* class_id) {
  if (class_id == nullptr || std::strcmp(class_id, pt::kPTAppApiClassId) != 0) return nullptr;
  return static_cast<pt::ITLPTAppAPI*>(this);
}

pt::IWebService* ScriptedPtApp::GetDomainService() {
  return has_web_service ? &web_service : nullptr;
}

pt::IWhiteboard* ScriptedPtApp::GetWhiteboard() {
  return has_whiteboard && !whiteboard_home.empty() ? this : nullptr;
}

bool ScriptedPtApp::ConvertPhoneTestResponse(const std::string& body, std::string* text) {
  if (text == nullptr) return false;
  *text = "converted:" + body;
  return true;
}

void ScriptedPtApp::FinishRequest(size_t index, int32_t http_status, const std::string& body,
                                  int32_t error) {
  const std::shared_ptr<pt::HttpRequestEntity> entity = web_service.requests.at(index);
  entity->http_status = http_status;
  entity->response_body = body;
  entity->error = error;
  entity->Finish();
}

}  // namespace host::testing
