#include "http/http_engine.h"

#include <curl/curl.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <utility>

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

// Each phase is measured once, between two of libcurl's time stamps made monotonic, so the
// phases add up to the total even where libcurl skips a stamp (no TLS, a reused connection).
HttpEngine::Timings ReadTimings(CURL* easy) {
  const CURLINFO kStamps[] = {CURLINFO_NAMELOOKUP_TIME_T, CURLINFO_CONNECT_TIME_T,
                              CURLINFO_APPCONNECT_TIME_T, CURLINFO_STARTTRANSFER_TIME_T,
                              CURLINFO_TOTAL_TIME_T};
  int64_t stamps[5] = {};
  int64_t floor = 0;
  for (size_t i = 0; i < 5; ++i) {
    floor = std::max(floor, InfoMicros(easy, kStamps[i]));
    stamps[i] = floor;
  }
  auto ms = [](int64_t micros) { return static_cast<double>(micros) / 1000.0; };
  HttpEngine::Timings timings;
  timings.dns_ms = ms(stamps[0]);
  timings.connect_ms = ms(stamps[1] - stamps[0]);
  timings.tls_ms = ms(stamps[2] - stamps[1]);
  timings.ttfb_ms = ms(stamps[3] - stamps[2]);
  timings.transfer_ms = ms(stamps[4] - stamps[3]);
  timings.total_ms = ms(stamps[4]);
  return timings;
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

  // False when libcurl could not be set up; the response then says why.
  bool Prepare() {
    easy = curl_easy_init();
    if (easy == nullptr) {
      response.error = CURLE_FAILED_INIT;
      response.error_text = curl_easy_strerror(CURLE_FAILED_INIT);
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
    // An explicit empty proxy keeps libcurl from reading the environment on its own: the
    // caller has already decided.
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.c_str());
    if (!request.trust_file.empty()) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, request.trust_file.c_str());
    }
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
    response.timings = ReadTimings(easy);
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
      response.effective_url = effective;
    }
    if (request.mode == Request::Mode::kHandshake) response.peer_chain_pem = ReadPeerChain(easy);
    if (code == CURLE_OK) return;
    response.error = static_cast<int32_t>(code);
    response.error_text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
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
                       ProxySource proxy_source)
    : post_to_main_(std::move(post_to_main)),
      proxy_source_(std::move(proxy_source)),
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
  request.proxy = proxy_source_ ? proxy_source_().ProxyFor(request.url) : std::string();
  auto transfer = std::make_unique<Transfer>();
  transfer->id = id;
  transfer->response.proxy = ProxySetting::Masked(request.proxy);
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
