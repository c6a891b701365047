/*
 * Answers the application's web-service lookups from the configuration given at construction.
 * SendRequest turns an entity into an HttpEngine request and writes the result back into the
 * entity before Finish. The ids of requests in flight are kept so the destructor can cancel them,
 * which keeps callbacks holding this object from running after it is gone.
 */
#include "http/pt_web_service.h"

#include <chrono>
#include <utility>

namespace host::linux_host {
namespace {

constexpr std::chrono::seconds kTimeout(15);
constexpr size_t kMaxBodyBytes = 1 << 20;

bool IsHttpUrl(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace

PtWebService::PtWebService(PtServiceConfig config, std::string phone_access_key,
                           tsl::IMemoryLog* log, HttpEngine* engine)
    : config_(std::move(config)),
      phone_access_key_(std::move(phone_access_key)),
      log_(log),
      engine_(engine) {}

PtWebService::~PtWebService() {
  for (uint64_t id : in_flight_) engine_->Cancel(id);
}

int32_t PtWebService::DumpMemoryLogToFile(const Ruv::CStringW& path, int32_t /*flags*/) {
  // Returns 1 only when a log exists and the dump succeeded, else 0.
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
  // The phone domain comes from the configuration, so the lookup reports code 0 and leaves the
  // entity untouched.
  if (code != nullptr) *code = 0;
}

void PtWebService::QueryPhoneAccessKey(Ruv::CStringW* key) {
  if (key != nullptr) *key = ruv_str_convert::Utf8ToWide(phone_access_key_);
}

int32_t PtWebService::SendRequest(const std::shared_ptr<pt::HttpRequestEntity>& entity) {
  if (entity == nullptr || engine_ == nullptr) return 0;
  HttpEngine::Request request;
  request.url = ruv_str_convert::WideToUtf8(entity->url);
  if (!IsHttpUrl(request.url)) return 0;
  if (entity->method == pt::HttpRequestEntity::kPost) {
    request.mode = HttpEngine::Request::Mode::kPost;
    if (entity->body_kind == pt::HttpRequestEntity::kBodyBytes) request.body = entity->body;
  }
  for (const auto& [name, value] : entity->headers()) {
    request.headers.push_back(name + ": " + value);
  }
  request.total_timeout = kTimeout;
  request.kept_body_bytes = kMaxBodyBytes;
  request.fail_beyond_kept = true;
  // The callback needs the id that Start returns. The shared cell is filled before the result can
  // arrive, since the engine posts results to the main thread.
  auto id = std::make_shared<uint64_t>(0);
  *id = engine_->Start(std::move(request), [this, id, entity](const HttpEngine::Response& done) {
    in_flight_.erase(*id);
    // On any error, including a body over 1 MiB, the status and body are cleared and only the
    // error reaches the entity.
    entity->http_status = done.error == 0 ? done.http_status : 0;
    entity->response_body = done.error == 0 ? done.body : std::string();
    entity->error = done.error;
    entity->error_text = done.error_text;
    entity->Finish();
  });
  in_flight_.insert(*id);
  // Counts only requests actually started, so the first one is "http-1".
  entity->request_id = L"http-" + std::to_wstring(++requests_sent_);
  return 1;
}

}  // namespace host::linux_host
