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
#include <thread>
#include <utility>

#include "credential_mask.h"
#include "http/curl_refusal.h"

namespace host::linux_host {
namespace {

constexpr std::chrono::milliseconds kPollIdle(1000);

// libcurl's global state is counted, so each engine takes and releases its share. Null, with
// the reason in `refusal`, when libcurl cannot be set up.
CURLM* InitMulti(CurlRefusal* refusal) {
  const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) {
    refusal->Refuse(global, "curl_global_init");
    return nullptr;
  }
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) {
    refusal->Refuse(CURLE_OUT_OF_MEMORY, "curl_multi_init");
    curl_global_cleanup();
  }
  return multi;
}

// libcurl's fact `info` about a transfer, or `fallback` when this libcurl cannot tell.
template <typename Value>
Value Info(CURL* easy, CURLINFO info, Value fallback) {
  Value value = fallback;
  return curl_easy_getinfo(easy, info, &value) == CURLE_OK ? value : fallback;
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

std::chrono::microseconds InfoMicros(CURL* easy, CURLINFO info) {
  return std::chrono::microseconds(Info<curl_off_t>(easy, info, 0));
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
  const curl_certinfo* info = Info<curl_certinfo*>(easy, CURLINFO_CERTINFO, nullptr);
  if (info == nullptr) return chain;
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
  std::chrono::microseconds handshake_began{0};
  Response response;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};
  bool body_over_limit = false;
  CurlRefusal refusal;  // what libcurl refused of this transfer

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
    transfer->handshake_began = std::max(
        std::chrono::microseconds(1), std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - transfer->added_at));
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
    refusal.SetOption(easy, CURLOPT_PROXY, request.proxy.url.c_str());
    refusal.SetOption(easy, CURLOPT_NOPROXY, request.no_proxy.c_str());
    if (request.proxy.url.empty()) return;
    if (!request.proxy.user.empty() || !request.proxy.password.empty()) {
      refusal.SetOption(easy, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
      refusal.SetOption(easy, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
    }
  }

  void SetTrust() {
    refusal.SetOption(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::OnSslContext);
    refusal.SetOption(easy, CURLOPT_SSL_CTX_DATA, this);
    // The caller of a handshake verifies the chain itself: no CA needs loading then.
    const bool load = request.mode != Request::Mode::kHandshake;
    refusal.SetOption(easy, CURLOPT_CAINFO, load ? trust->system_file.c_str() : nullptr);
    refusal.SetOption(easy, CURLOPT_CAPATH, load ? trust->system_dir.c_str() : nullptr);
  }

  // False when libcurl refused to set the transfer up: the response then says what, and the
  // transfer never runs without a promise it was meant to keep.
  bool Prepare() {
    easy = curl_easy_init();
    if (easy == nullptr) {
      refusal.Refuse(CURLE_FAILED_INIT, "curl_easy_init");
    } else {
      SetOptions();
    }
    if (!refusal) return true;
    EndRefused();
    return false;
  }

  void SetOptions() {
    for (const std::string& header : request.headers) {
      curl_slist* appended = curl_slist_append(headers, header.c_str());
      if (appended == nullptr) return refusal.Refuse(CURLE_OUT_OF_MEMORY, "curl_slist_append");
      headers = appended;
    }
    refusal.SetOption(easy, CURLOPT_URL, request.url.c_str());
    refusal.SetOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    refusal.SetOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    refusal.SetOption(easy, CURLOPT_FOLLOWLOCATION, 1L);
    refusal.SetOption(easy, CURLOPT_MAXREDIRS, 5L);
    refusal.SetOption(easy, CURLOPT_NOSIGNAL, 1L);
    refusal.SetOption(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    SetProxy();
    SetTrust();
    if (request.fresh_connection) {
      refusal.SetOption(easy, CURLOPT_FRESH_CONNECT, 1L);
      refusal.SetOption(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    refusal.SetOption(easy, CURLOPT_HTTPHEADER, headers);
    refusal.SetOption(easy, CURLOPT_ERRORBUFFER, error_text);
    refusal.SetOption(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    refusal.SetOption(easy, CURLOPT_WRITEDATA, this);
    switch (request.mode) {
      case Request::Mode::kGet:
        refusal.SetOption(easy, CURLOPT_HTTPGET, 1L);
        break;
      case Request::Mode::kPost:
        refusal.SetOption(easy, CURLOPT_POST, 1L);
        refusal.SetOption(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(request.body.size()));
        refusal.SetOption(easy, CURLOPT_POSTFIELDS, request.body.c_str());
        break;
      case Request::Mode::kHandshake:
        // The chain is wanted most when it does not verify; it is checked by the caller.
        refusal.SetOption(easy, CURLOPT_CONNECT_ONLY, 1L);
        refusal.SetOption(easy, CURLOPT_CERTINFO, 1L);
        refusal.SetOption(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        refusal.SetOption(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        break;
    }
  }

  std::chrono::milliseconds SinceAdded() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 added_at);
  }

  // Ends the transfer with what libcurl refused.
  void EndRefused() {
    response.duration = SinceAdded();
    response.error = static_cast<int32_t>(refusal.code());
    response.error_text = MaskCredentials(refusal.text());
    response.failed_phase = refusal.failed_phase();
  }

  // The one place where libcurl's outcome becomes ours.
  void ReadOutcome(CURLcode code) {
    response.duration = SinceAdded();
    response.http_status = static_cast<int32_t>(Info<long>(easy, CURLINFO_RESPONSE_CODE, 0));
    const char* ip = Info<char*>(easy, CURLINFO_PRIMARY_IP, nullptr);
    if (ip != nullptr) response.remote_ip = ip;
    const long port = Info<long>(easy, CURLINFO_PRIMARY_PORT, 0);
    response.remote_port = static_cast<int32_t>(port);
    response.http_version = HttpVersionName(Info<long>(easy, CURLINFO_HTTP_VERSION, 0));
    response.redirect_count = static_cast<int32_t>(Info<long>(easy, CURLINFO_REDIRECT_COUNT, 0));
    const char* effective = Info<char*>(easy, CURLINFO_EFFECTIVE_URL, nullptr);
    if (effective != nullptr) response.effective_url = MaskCredentials(effective);
    if (request.mode == Request::Mode::kHandshake) response.peer_chain_pem = ReadPeerChain(easy);
    TransferFacts facts;
    facts.code = code;
    facts.stamps = ReadStamps(easy);
    if (facts.stamps.connect.count() == 0) facts.stamps.connect = handshake_began;
    facts.via_proxy =
        WentThroughProxy(request.proxy, code, effective != nullptr ? effective : request.url,
                         response.remote_ip, port);
    facts.tls = request.mode == Request::Mode::kHandshake || !response.tls_version.empty() ||
                UrlPart(request.url, CURLUPART_SCHEME) == "https";
    TransferPhases phases = ReadPhases(facts);
    response.timings = phases.timings;
    response.failed_phase = std::move(phases.failed_phase);
    response.proxy = facts.via_proxy ? request.proxy.url : std::string();
    if (facts.via_proxy) {
      response.proxy_status = static_cast<int32_t>(Info<long>(easy, CURLINFO_HTTP_CONNECTCODE, 0));
    }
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
      multi_(InitMulti(&setup_refusal_)) {
  main_->observer = std::move(observer);
  if (multi_ != nullptr) thread_ = std::thread([this] { ThreadMain(); });
}

HttpEngine::~HttpEngine() {
  main_->closed = true;
  main_->waiting.clear();
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  if (multi_ == nullptr) return;
  Wake();
  thread_.join();
  for (auto& [id, transfer] : running_) Detach(*transfer);
  running_.clear();
  to_start_.clear();
  // Fails only for a handle that is not a multi handle; there is nothing left to undo then.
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
  if (multi_ == nullptr) {
    transfer->refusal = setup_refusal_;
    transfer->EndRefused();
    Deliver(id, std::move(transfer->response));
    return id;
  }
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

void HttpEngine::Wake() {
  // A failed wake-up only delays the command until the engine's poll ends (kPollIdle at most).
  curl_multi_wakeup(multi_);
}

void HttpEngine::Detach(const Transfer& transfer) {
  // Fails only for a handle this multi handle does not hold; there is nothing to detach then.
  curl_multi_remove_handle(multi_, transfer.easy);
}

void HttpEngine::ThreadMain() {
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return;
    }
    TakeCommands();
    int still_running = 0;
    const CURLMcode performed = curl_multi_perform(multi_, &still_running);
    if (performed != CURLM_OK) EndAllRunning(performed, "curl_multi_perform");
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) FinishTransfer(message->easy_handle, message->data.result);
    }
    const CURLMcode polled =
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(kPollIdle.count()), nullptr);
    if (polled != CURLM_OK) {
      EndAllRunning(polled, "curl_multi_poll");
      // Without a poll that waits the loop would spin; new commands wait this long at most.
      std::this_thread::sleep_for(kPollIdle);
    }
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
  transfer->response.started_at = std::chrono::system_clock::now();
  transfer->added_at = std::chrono::steady_clock::now();
  if (!transfer->Prepare()) {
    Deliver(transfer->id, std::move(transfer->response));
    return;
  }
  const CURLMcode added = curl_multi_add_handle(multi_, transfer->easy);
  if (added != CURLM_OK) {
    transfer->refusal.RefuseLoop(added, "curl_multi_add_handle");
    transfer->EndRefused();
    Deliver(transfer->id, std::move(transfer->response));
    return;
  }
  running_[transfer->id] = std::move(transfer);
}

void HttpEngine::RemoveTransfer(uint64_t id) {
  const auto it = running_.find(id);
  if (it == running_.end()) return;
  Detach(*it->second);
  running_.erase(it);
}

void HttpEngine::EndAllRunning(CURLMcode code, const char* call) {
  for (auto& [id, transfer] : running_) {
    transfer->refusal.RefuseLoop(code, call);
    transfer->EndRefused();
    Deliver(id, std::move(transfer->response));
    Detach(*transfer);
  }
  running_.clear();
}

void HttpEngine::FinishTransfer(CURL* easy, CURLcode code) {
  const auto it = std::find_if(running_.begin(), running_.end(),
                               [easy](const auto& entry) { return entry.second->easy == easy; });
  if (it == running_.end()) return;
  Transfer* transfer = it->second.get();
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
