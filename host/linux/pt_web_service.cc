#include "pt_web_service.h"

#include <utility>

namespace host::linux_host {

PtWebService::PtWebService(PtServiceConfig config, std::string phone_access_key,
                           tsl::IMemoryLog* log, HttpTransferRunner* runner)
    : config_(std::move(config)),
      phone_access_key_(std::move(phone_access_key)),
      log_(log),
      runner_(runner) {}

int32_t PtWebService::DumpMemoryLogToFile(const Ruv::CStringW& path, int32_t /*flags*/) {
  return log_ != nullptr && log_->DumpToFile(ruv_str_convert::WideToUtf8(path)) ? 1 : 0;
}

Ruv::CStringW PtWebService::GetDomain(int32_t kind, int32_t /*reserved*/) {
  if (kind == 0) return config_.web_domain;
  if (kind == 1) return config_.meeting_domain;
  return Ruv::CStringW();
}

void PtWebService::GetLoginedUrls(int32_t /*reserved*/, pt::LoginedUrlSet* urls) {
  if (urls != nullptr) *urls = config_.urls;
}

void PtWebService::QueryPhoneDomain(Ruv::CStringW* domain, pt::HttpRequestEntity* /*entity*/,
                                    int32_t* code) {
  if (domain != nullptr) *domain = config_.phone_domain;
  if (code != nullptr) *code = 0;
}

void PtWebService::QueryPhoneAccessKey(Ruv::CStringW* key) {
  if (key != nullptr) *key = ruv_str_convert::Utf8ToWide(phone_access_key_);
}

int32_t PtWebService::SendRequest(const std::shared_ptr<pt::HttpRequestEntity>& entity) {
  if (entity == nullptr || runner_ == nullptr || !runner_->Start(entity)) return 0;
  entity->request_id = L"http-" + std::to_wstring(++requests_sent_);
  return 1;
}

}  // namespace host::linux_host
