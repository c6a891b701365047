#include "http/http_engine.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "credential_mask.h"

namespace host::linux_host {
namespace {

constexpr int kPollIdleMs = 1000;

uint64_t WallClockMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// libcurl's global state is counted, so each engine takes and releases its share.
CURLM* InitMulti() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  return curl_multi_init();
}

std::string HttpVersionName(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      return "1.0";
    case CURL_HTTP_VERSION_1_1:
      return "1.1";
    case CURL_HTTP_VERSION_2_0:
      return "2";
    case CURL_HTTP_VERSION_3:
      return "3";
    default:
      return "";
  }
}

int64_t InfoMicros(CURL* easy, CURLINFO info) {
  curl_off_t value = 0;
  curl_easy_getinfo(easy, info, &value);
  return static_cast<int64_t>(value);
}

CurlStamps ReadStamps(CURL* easy) {
  CurlStamps stamps;
  stamps.name_lookup = InfoMicros(easy, CURLINFO_NAMELOOKUP_TIME_T);
  stamps.connect = InfoMicros(easy, CURLINFO_CONNECT_TIME_T);
  stamps.app_connect = InfoMicros(easy, CURLINFO_APPCONNECT_TIME_T);
  stamps.pre_transfer = InfoMicros(easy, CURLINFO_PRETRANSFER_TIME_T);
  stamps.start_transfer = InfoMicros(easy, CURLINFO_STARTTRANSFER_TIME_T);
  stamps.total = InfoMicros(easy, CURLINFO_TOTAL_TIME_T);
  return stamps;
}

std::string UrlPart(const std::string& text, CURLUPart which) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (url == nullptr || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return {};
  }
  char* part = nullptr;
  if (curl_url_get(url.get(), which, &part, CURLU_DEFAULT_PORT) != CURLUE_OK) return {};
  std::string value = part;
  curl_free(part);
  return value;
}

std::string Unbracketed(const std::string& host) {
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  return bracketed ? host.substr(1, host.size() - 2) : host;
}

bool IsAddress(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// libcurl 7.88 does not say whether its no-proxy list sent a transfer direct, but the peer it
// talked to does: the proxy's port and address, or the server's.
bool WentThroughProxy(const ProxyEndpoint& proxy, CURLcode code, const std::string& server_url,
                      const std::string& peer_ip, long peer_port) {
  if (proxy.url.empty()) return false;
  if (code == CURLE_COULDNT_RESOLVE_PROXY) return true;
  if (peer_port == 0) return code != CURLE_COULDNT_RESOLVE_HOST;
  if (peer_port != proxy.port) return false;
  const std::string server_port = UrlPart(server_url, CURLUPART_PORT);
  if (server_port != std::to_string(peer_port)) return true;
  const std::string proxy_host = Unbracketed(proxy.host);
  if (IsAddress(proxy_host)) return proxy_host == peer_ip;
  const std::string server_host = Unbracketed(UrlPart(server_url, CURLUPART_HOST));
  if (IsAddress(server_host)) return server_host != peer_ip;
  return true;  // two names on one port: the proxy was handed, so count it
}

// Where a TLS connection's SSL_CTX finds its transfer.
int TransferIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::vector<std::string> ReadPeerChain(CURL* easy) {
  std::vector<std::string> chain;
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr) {
    return chain;
  }
  static constexpr char kCertField[] = "Cert:";
  for (int i = 0; i < info->num_of_certs; ++i) {
    for (curl_slist* field = info->certinfo[i]; field != nullptr; field = field->next) {
      const std::string text = field->data;
      if (text.rfind(kCertField, 0) == 0) chain.push_back(text.substr(sizeof(kCertField) - 1));
    }
  }
  return chain;
}

}  // namespace

// One transfer on the engine thread; libcurl writes into it through the callbacks.
struct HttpEngine::Transfer {
  uint64_t id = 0;
  Request request;
  const TrustStore* trust = nullptr;  // the engine's
  std::chrono::steady_clock::time_point added_at;
  // When the handshake began, microseconds after added_at; 0 before. libcurl 7.88 leaves its
  // connect stamp at 0 for an https transfer whose handshake never ended.
  int64_t handshake_began_us = 0;
  Response response;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};
  bool body_over_limit = false;

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    Response& response = transfer->response;
    response.download_bytes += bytes;
    const size_t room = transfer->request.kept_body_bytes - response.body.size();
    if (bytes > room && transfer->request.fail_beyond_kept) {
      transfer->body_over_limit = true;
      return 0;  // ends the transfer with a write error
    }
    response.body.append(data, std::min(bytes, room));
    return bytes;
  }

  // libcurl hands each new TLS context here before its handshake.
  static CURLcode OnSslContext(CURL* /*easy*/, void* ssl_ctx, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    transfer->handshake_began_us =
        std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - transfer->added_at)
                                 .count());
    SSL_CTX_set_ex_data(ctx, TransferIndex(), transfer);
    SSL_CTX_set_info_callback(ctx, &Transfer::OnTlsInfo);
    if (transfer->request.mode == Request::Mode::kHandshake) return CURLE_OK;
    std::string error;
    if (!transfer->trust->AddExtrasTo(SSL_CTX_get_cert_store(ctx), &error)) {
      std::snprintf(transfer->error_text, sizeof(transfer->error_text), "%s", error.c_str());
      return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
  }

  static void OnTlsInfo(const SSL* ssl, int where, int /*ret*/) {
    if ((where & SSL_CB_HANDSHAKE_DONE) == 0) return;
    auto* transfer =
        static_cast<Transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), TransferIndex()));
    if (transfer == nullptr) return;
    transfer->response.tls_version = SSL_get_version(ssl);
    const char* cipher = SSL_get_cipher_name(ssl);
    transfer->response.tls_cipher = cipher != nullptr ? cipher : "";
  }

  void SetProxy() {
    // Set even when empty: libcurl would otherwise read the environment on its own.
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, request.no_proxy.c_str());
    if (request.proxy.url.empty()) return;
    if (!request.proxy.user.empty() || !request.proxy.password.empty()) {
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
    }
  }

  void SetTrust() {
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::OnSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    // The caller of a handshake verifies the chain itself: no CA needs loading then.
    const bool load = request.mode != Request::Mode::kHandshake;
    curl_easy_setopt(easy, CURLOPT_CAINFO, load ? trust->system_file.c_str() : nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, load ? trust->system_dir.c_str() : nullptr);
  }

  // False when libcurl could not be set up; the response then says why.
  bool Prepare() {
    easy = curl_easy_init();
    if (easy == nullptr) {
      response.error = CURLE_FAILED_INIT;
      response.error_text = curl_easy_strerror(CURLE_FAILED_INIT);
      response.failed_phase = FailedPhase({CURLE_FAILED_INIT, {}, false, false});
      return false;
    }
    for (const std::string& header : request.headers) {
      headers = curl_slist_append(headers, header.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout_ms));
    SetProxy();
    SetTrust();
    if (request.fresh_connection) {
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    switch (request.mode) {
      case Request::Mode::kGet:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        break;
      case Request::Mode::kPost:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
        break;
      case Request::Mode::kHandshake:
        // The chain is wanted most when it does not verify; it is checked by the caller.
        curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        break;
    }
    return true;
  }

  // The one place where libcurl's outcome becomes ours.
  void ReadOutcome(CURLcode code) {
    response.duration_ms = WallClockMs() - response.started_at_ms;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.http_status = static_cast<int32_t>(status);
    char* ip = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr) {
      response.remote_ip = ip;
    }
    long port = 0;
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port);
    response.remote_port = static_cast<int32_t>(port);
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    response.http_version = HttpVersionName(version);
    long redirects = 0;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    response.redirect_count = static_cast<int32_t>(redirects);
    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr) {
      response.effective_url = MaskCredentials(effective);
    }
    if (request.mode == Request::Mode::kHandshake) response.peer_chain_pem = ReadPeerChain(easy);
    TransferFacts facts;
    facts.code = code;
    facts.stamps = ReadStamps(easy);
    if (facts.stamps.connect == 0) facts.stamps.connect = handshake_began_us;
    facts.via_proxy =
        WentThroughProxy(request.proxy, code, effective != nullptr ? effective : request.url,
                         response.remote_ip, port);
    facts.tls = request.mode == Request::Mode::kHandshake || !response.tls_version.empty() ||
                UrlPart(request.url, CURLUPART_SCHEME) == "https";
    TransferPhases phases = ReadPhases(facts);
    response.timings = phases.timings;
    response.failed_phase = std::move(phases.failed_phase);
    response.proxy = facts.via_proxy ? request.proxy.url : std::string();
    if (code == CURLE_OK) return;
    response.error = static_cast<int32_t>(code);
    response.error_text =
        MaskCredentials(error_text[0] != '\0' ? error_text : curl_easy_strerror(code));
    response.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    if (body_over_limit) response.body.clear();
  }
};

const char* HttpEngine::Request::MethodName() const {
  switch (mode) {
    case Mode::kGet:
      return "GET";
    case Mode::kPost:
      return "POST";
    case Mode::kHandshake:
      return "TLS";
  }
  return "";
}

HttpEngine::HttpEngine(PostToMain post_to_main, CompletionObserver observer,
                       ProxySource proxy_source, TrustStore trust)
    : post_to_main_(std::move(post_to_main)),
      proxy_source_(std::move(proxy_source)),
      trust_(std::move(trust)),
      main_(std::make_shared<MainSide>()),
      multi_(InitMulti()) {
  main_->observer = std::move(observer);
  thread_ = std::thread([this] { ThreadMain(); });
}

HttpEngine::~HttpEngine() {
  main_->closed = true;
  main_->waiting.clear();
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  Wake();
  thread_.join();
  for (auto& [id, transfer] : running_) curl_multi_remove_handle(multi_, transfer->easy);
  running_.clear();
  to_start_.clear();
  curl_multi_cleanup(multi_);
  curl_global_cleanup();
}

uint64_t HttpEngine::Start(Request request, OnDone on_done) {
  assert(main_thread_.OnOwnerThread());
  const uint64_t id = next_id_++;
  if (proxy_source_) {
    const ProxySetting setting = proxy_source_();
    if (setting.ProxyFor(request.url, &request.proxy)) request.no_proxy = setting.no_proxy;
  }
  auto transfer = std::make_unique<Transfer>();
  transfer->id = id;
  transfer->trust = &trust_;
  transfer->request = request;
  main_->waiting[id] = Waiting{std::move(request), std::move(on_done)};
  {
    std::lock_guard<std::mutex> lock(mu_);
    to_start_.push_back(std::move(transfer));
  }
  Wake();
  return id;
}

void HttpEngine::Cancel(uint64_t id) {
  if (main_->waiting.erase(id) == 0) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    to_cancel_.push_back(id);
  }
  Wake();
}

size_t HttpEngine::Pending() const { return main_->waiting.size(); }

void HttpEngine::Wake() { curl_multi_wakeup(multi_); }

void HttpEngine::ThreadMain() {
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return;
    }
    TakeCommands();
    int still_running = 0;
    curl_multi_perform(multi_, &still_running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) FinishTransfer(message->easy_handle, message->data.result);
    }
    curl_multi_poll(multi_, nullptr, 0, kPollIdleMs, nullptr);
  }
}

void HttpEngine::TakeCommands() {
  std::deque<std::unique_ptr<Transfer>> to_start;
  std::deque<uint64_t> to_cancel;
  {
    std::lock_guard<std::mutex> lock(mu_);
    to_start.swap(to_start_);
    to_cancel.swap(to_cancel_);
  }
  for (auto& transfer : to_start) AddTransfer(std::move(transfer));
  for (uint64_t id : to_cancel) RemoveTransfer(id);
}

void HttpEngine::AddTransfer(std::unique_ptr<Transfer> transfer) {
  transfer->response.started_at_ms = WallClockMs();
  transfer->added_at = std::chrono::steady_clock::now();
  if (!transfer->Prepare()) {
    Deliver(transfer->id, std::move(transfer->response));
    return;
  }
  CURL* easy = transfer->easy;
  running_[transfer->id] = std::move(transfer);
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) FinishTransfer(easy, CURLE_OUT_OF_MEMORY);
}

void HttpEngine::RemoveTransfer(uint64_t id) {
  const auto it = running_.find(id);
  if (it == running_.end()) return;
  curl_multi_remove_handle(multi_, it->second->easy);
  running_.erase(it);
}

void HttpEngine::FinishTransfer(CURL* easy, CURLcode code) {
  Transfer* transfer = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
  if (transfer == nullptr) return;
  transfer->ReadOutcome(code);
  const uint64_t id = transfer->id;
  Deliver(id, std::move(transfer->response));
  RemoveTransfer(id);
}

void HttpEngine::Deliver(uint64_t id, Response response) {
  post_to_main_([main = main_, id, response = std::move(response)] {
    if (main->closed) return;
    const auto it = main->waiting.find(id);
    if (it == main->waiting.end()) return;  // cancelled on its way here
    Waiting waiting = std::move(it->second);
    main->waiting.erase(it);
    if (main->observer) main->observer(waiting.request, response);
    if (waiting.on_done) waiting.on_done(response);
  });
}

}  // namespace host::linux_host
