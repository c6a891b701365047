#include "modules/pt_app_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "stores/config_file.h"

namespace host::linux_host {
namespace {

constexpr char kMask[] = "***";

Ruv::CStringW TextMember(const ConfigFile& file, const std::string& key) {
  return ruv_str_convert::Utf8ToWide(file.Text(key).value_or(std::string()));
}

pt::LoginedUrlSet ReadUrls(const ConfigFile& file) {
  pt::LoginedUrlSet set;
  if (!file.HasObject("urls")) return set;
  for (const pt::LoginedUrlField& field : pt::kLoginedUrlFields) {
    set.*field.member = TextMember(file, std::string("urls/") + field.key);
  }
  return set;
}

std::vector<pt::MediaServer> ReadMediaServers(const ConfigFile& file) {
  std::vector<pt::MediaServer> servers;
  const Json::Value* list = file.Array("mediaServers");
  if (list == nullptr) return servers;
  for (const Json::Value& entry : *list) {
    if (!entry.isObject() || !entry["urls"].isArray()) continue;
    pt::MediaServer server;
    for (const Json::Value& url : entry["urls"]) {
      if (url.isString()) server.urls.push_back(url.asString());
    }
    if (entry["username"].isString()) server.username = entry["username"].asString();
    if (entry.isMember("credential")) {
      fprintf(stderr,
              "korvo-diag: %s: a media server's \"credential\" is ignored there; it belongs in "
              "%s or $%s\n",
              file.path().c_str(), PtAppModule::kMediaCredentialFile,
              PtAppModule::kMediaCredentialVariable);
    }
    servers.push_back(std::move(server));
  }
  return servers;
}

std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

PtAppModule::Config PtAppModule::LoadConfig(const std::string& home) {
  ConfigFile file(home + "/" + kConfigFile);
  file.Reload();
  Config config;
  config.logined = file.Bool("logined").value_or(false);
  config.has_account = file.Bool("account").value_or(true);
  config.sip_phone = file.Bool("sipPhone").value_or(false);
  config.busy = file.Bool("busy").value_or(false);
  config.whiteboard_home = TextMember(file, "whiteboardHome");
  config.services.web_domain = TextMember(file, "webDomain");
  config.services.meeting_domain = TextMember(file, "meetingDomain");
  config.services.phone_domain = TextMember(file, "phoneDomain");
  config.services.urls = ReadUrls(file);
  config.media_servers = ReadMediaServers(file);
  return config;
}

std::string PtAppModule::ReadAccessKey(const std::string& home) {
  return ReadSecret(home, kAccessKeyVariable, kAccessKeyFile);
}

std::string PtAppModule::ReadSecret(const std::string& home, const char* variable,
                                    const char* name) {
  if (const char* from_environment = std::getenv(variable)) return TrimLineEnd(from_environment);
  const std::string path = home + "/" + name;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::string();
  if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    fprintf(stderr, "korvo-diag: %s is ignored: it must be a file only its owner can read\n",
            path.c_str());
    return std::string();
  }
  std::ifstream in(path, std::ios::binary);
  return TrimLineEnd(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

PtAppModule::PtAppModule(const std::string& home, tsl::IMemoryLog* log, HttpEngine* engine,
                         std::function<void()> before_export, bizunit::IBusinessUnitHub* units)
    : PtAppModule(LoadConfig(home), home, log, engine, std::move(before_export), units) {}

PtAppModule::PtAppModule(Config config, const std::string& home, tsl::IMemoryLog* log,
                         HttpEngine* engine, std::function<void()> before_export,
                         bizunit::IBusinessUnitHub* units)
    : config_(std::move(config)),
      access_key_(ReadAccessKey(home)),
      media_credential_(ReadSecret(home, kMediaCredentialVariable, kMediaCredentialFile)),
      before_export_(std::move(before_export)),
      units_(units),
      web_service_(config_.services, access_key_, log, engine) {
  if (Ruv::IRuvMessageQueueService* queue = RuvMQ_GetService()) {
    registered_ = queue->RegisterModule(this);
  }
}

PtAppModule::~PtAppModule() {
  if (!registered_) return;
  if (Ruv::IRuvMessageQueueService* queue = RuvMQ_GetService()) {
    queue->UnregisterModule(pt::kPTAppModuleId);
  }
}

void* PtAppModule::QueryInterface(const char* class_id) {
  if (class_id == nullptr || std::strcmp(class_id, pt::kPTAppApiClassId) != 0) return nullptr;
  return static_cast<pt::ITLPTAppAPI*>(this);
}

pt::IWhiteboard* PtAppModule::GetWhiteboard() {
  return config_.whiteboard_home.IsEmpty() ? nullptr : this;
}

bool PtAppModule::ConvertPhoneTestResponse(const std::string& body, std::string* text) {
  if (text == nullptr) return false;
  // The page takes the text into JSON, which needs valid UTF-8; a server echoing the request
  // must not hand the key to the page.
  *text = ruv_str_convert::WideToUtf8(ruv_str_convert::Utf8ToWide(body));
  if (access_key_.empty()) return true;
  for (size_t at = text->find(access_key_); at != std::string::npos;
       at = text->find(access_key_, at + sizeof(kMask) - 1)) {
    text->replace(at, access_key_.size(), kMask);
  }
  return true;
}

bool PtAppModule::GetMediaServers(std::vector<pt::MediaServer>* servers) {
  if (servers == nullptr || config_.media_servers.empty()) return false;
  *servers = config_.media_servers;
  for (pt::MediaServer& server : *servers) {
    if (!server.username.empty()) server.credential = media_credential_;
  }
  return true;
}

void PtAppModule::PrepareDiagnosticExport() {
  if (before_export_) before_export_();
}

}  // namespace host::linux_host
