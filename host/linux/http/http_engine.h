// HttpEngine: the host's one HTTP client. Every request of the host (phone-test requests, HTTP
// visits, certificate handshakes) runs on one libcurl multi handle driven by one thread of the
// engine's own, so many transfers progress at once and libcurl's options, errors and proxy are
// set in one place.
//
//   HttpEngine engine([&](std::function<void()> fn) { loop.PostClosure(std::move(fn)); });
//   HttpEngine::Request request;
//   request.url = "http://127.0.0.1:8080/";
//   uint64_t id = engine.Start(std::move(request), [](const HttpEngine::Response& response) {
//     ... on the main thread ...
//   });
//   engine.Cancel(id);  // nothing is delivered for `id` from here on
//
// Guarantees:
// - Only http and https, also for redirects (at most five); other schemes end in libcurl's
//   "unsupported protocol" error.
// - A transfer never runs without an option it was given: when libcurl refuses one (or cannot
//   be set up at all), the transfer ends with failed phase "request" and a text naming what
//   was refused. A failed turn of the transfer loop (curl_multi_perform, curl_multi_poll) ends
//   every transfer in progress the same way, since libcurl no longer tells where they stand;
//   the loop then serves new transfers.
// - Every transfer is bounded: a total time-out, and a cap on the body it keeps (the rest is
//   counted, or ends the transfer when the request says so).
// - Each started transfer gets exactly one `on_done`, on the main thread, unless it is
//   cancelled or the engine is destroyed first. The completion observer hears of it just before.
// - The proxy of each request comes from the host's proxy setting when it starts: libcurl gets
//   the proxy, its credentials apart from its URL and the setting's no-proxy list, and never
//   reads the environment itself.
// - TLS trusts the engine's one TrustStore; error texts and URLs in a Response carry no
//   credentials (MaskCredentials).
// - Destroying the engine aborts the transfers in progress and joins the thread; results
//   already posted to the main thread are dropped when they run.
//
// IMPORTANT: Thread-safety: Start, Cancel, Pending and the destructor on the main thread only;
// `post_to_main` is called from the engine thread.
#ifndef HOST_LINUX_HTTP_ENGINE_H_
#define HOST_LINUX_HTTP_ENGINE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "http/curl_refusal.h"
#include "http/proxy_setting.h"
#include "http/transfer_phases.h"
#include "http/trust_store.h"
#include "loop/thread_checker.h"

namespace host::linux_host {

class HttpEngine {
 public:
  using PostToMain = std::function<void(std::function<void()>)>;

  struct Request {
    enum class Mode { kGet, kPost, kHandshake };
    std::string url;
    Mode mode = Mode::kGet;
    std::string body;                  // sent with kPost
    std::vector<std::string> headers;  // "Name: value"
    std::chrono::milliseconds total_timeout{15000};
    size_t kept_body_bytes = 0;     // the body beyond this is counted, not kept
    bool fail_beyond_kept = false;  // a longer body ends the transfer with an error instead
    ProxyEndpoint proxy;            // set by Start from the proxy setting; empty url: direct
    std::string no_proxy;           // set by Start from the proxy setting
    bool fresh_connection = false;  // neither reuse a connection nor keep this one

    // "GET", "POST", or "TLS" for a handshake only.
    const char* MethodName() const;
  };

  // Phase durations in milliseconds; they add up to total_ms (see TransferPhases).
  using Timings = PhaseTimings;

  struct Response {
    int32_t error = 0;       // libcurl's code; 0 on success
    std::string error_text;  // libcurl's text; empty on success
    bool timed_out = false;
    std::string failed_phase;  // "" on success, else the first phase that did not complete
    int32_t http_status = 0;   // 0 when no HTTP answer came
    std::string body;          // at most Request::kept_body_bytes
    uint64_t download_bytes = 0;
    Timings timings;
    std::string remote_ip;
    int32_t remote_port = 0;
    std::string http_version;  // "1.0", "1.1", "2", "3"; empty when none
    int32_t redirect_count = 0;
    std::string effective_url;
    std::string proxy;                        // the proxy libcurl used, no credentials; "" direct
    int32_t proxy_status = 0;                 // the proxy's answer to CONNECT; 0 without a tunnel
    std::string tls_version;                  // "TLSv1.3"; empty without TLS
    std::string tls_cipher;                   // OpenSSL's name of the suite
    std::vector<std::string> peer_chain_pem;  // kHandshake: the chain the server presented
    std::chrono::system_clock::time_point started_at;  // when it was handed to libcurl
    std::chrono::milliseconds duration{0};             // from then to its end, steady clock
  };

  using OnDone = std::function<void(const Response& response)>;
  // Told of every transfer that ended (not the cancelled ones), on the main thread.
  using CompletionObserver = std::function<void(const Request& request, const Response& response)>;

  // The setting in force when a request starts decides its proxy; without `proxy_source`
  // every request goes direct.
  using ProxySource = std::function<ProxySetting()>;

  explicit HttpEngine(PostToMain post_to_main, CompletionObserver observer = nullptr,
                      ProxySource proxy_source = nullptr,
                      TrustStore trust = TrustStore::FromEnvironment());
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  // Starts the transfer; its id (never 0).
  uint64_t Start(Request request, OnDone on_done);
  // Ends the transfer at once; safe for ids that ended or never were.
  void Cancel(uint64_t id);
  // Transfers started and neither delivered nor cancelled yet.
  size_t Pending() const;
  // What every TLS check of the host trusts.
  const TrustStore& trust() const { return trust_; }

 private:
  struct Transfer;
  // What the main thread keeps of a started transfer until its result is delivered.
  struct Waiting {
    Request request;
    OnDone on_done;
  };
  // Main-thread state, shared with the results on their way there.
  struct MainSide {
    std::map<uint64_t, Waiting> waiting;
    CompletionObserver observer;
    bool closed = false;
  };

  void ThreadMain();
  // Engine thread: takes the started and cancelled transfers handed over.
  void TakeCommands();
  void AddTransfer(std::unique_ptr<Transfer> transfer);
  void RemoveTransfer(uint64_t id);
  void Detach(const Transfer& transfer);
  // Ends every transfer in progress with the failure of the multi call `call`.
  void EndAllRunning(CURLMcode code, const char* call);
  void FinishTransfer(CURL* easy, CURLcode code);
  // Carries the result of `id` to the main thread.
  void Deliver(uint64_t id, Response response);
  void Wake();

  const PostToMain post_to_main_;
  const ProxySource proxy_source_;  // may be null
  const TrustStore trust_;          // read by the engine thread too; never changed
  const std::shared_ptr<MainSide> main_;
  uint64_t next_id_ = 1;  // main thread only
  const ThreadChecker main_thread_;

  std::mutex mu_;
  std::deque<std::unique_ptr<Transfer>> to_start_;  // guarded by mu_
  std::deque<uint64_t> to_cancel_;                  // guarded by mu_
  bool stopping_ = false;                           // guarded by mu_

  CurlRefusal setup_refusal_;  // why libcurl could not be set up; written before multi_ only
  CURLM* const multi_;         // null when libcurl could not be set up; woken from any thread
  std::map<uint64_t, std::unique_ptr<Transfer>> running_;  // engine thread only
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_HTTP_ENGINE_H_
