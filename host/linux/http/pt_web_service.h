// PtWebService: the host web service that the PT application hands out. Memory-log dumps go
// to the host's memory log; domains and service URLs come from the application's
// configuration; requests go out on the host's HTTP engine (http and https only, 15 s at most,
// a body of 1 MiB at most). Requests still in flight when it is destroyed are cancelled: their
// entities are never finished.
//
// The phone access key is a secret: this object hands it only to the caller of
// QueryPhoneAccessKey and writes it nowhere.
//
// Thread-safety: main thread only. The log and the engine are not owned and must outlive it.
#ifndef HOST_LINUX_PT_WEB_SERVICE_H_
#define HOST_LINUX_PT_WEB_SERVICE_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "http/http_engine.h"
#include "pt/web_service.h"
#include "tsl/memlog.h"

namespace host::linux_host {

// What the application knows about the signed-in account's services.
struct PtServiceConfig {
  Ruv::CStringW web_domain;
  Ruv::CStringW meeting_domain;
  Ruv::CStringW phone_domain;
  pt::LoginedUrlSet urls;
};

class PtWebService : public pt::IWebService {
 public:
  PtWebService(PtServiceConfig config, std::string phone_access_key, tsl::IMemoryLog* log,
               HttpEngine* engine);
  ~PtWebService() override;
  PtWebService(const PtWebService&) = delete;
  PtWebService& operator=(const PtWebService&) = delete;

  int32_t DumpMemoryLogToFile(const Ruv::CStringW& path, int32_t flags) override;
  Ruv::CStringW GetDomain(int32_t kind, int32_t reserved) override;
  void GetLoginedUrls(int32_t reserved, pt::LoginedUrlSet* urls) override;
  void QueryPhoneDomain(Ruv::CStringW* domain, pt::HttpRequestEntity* entity,
                        int32_t* code) override;
  void QueryPhoneAccessKey(Ruv::CStringW* key) override;
  int32_t SendRequest(const std::shared_ptr<pt::HttpRequestEntity>& entity) override;

 private:
  const PtServiceConfig config_;
  const std::string phone_access_key_;
  tsl::IMemoryLog* const log_;
  HttpEngine* const engine_;
  std::set<uint64_t> in_flight_;  // engine ids
  uint64_t requests_sent_ = 0;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_PT_WEB_SERVICE_H_
