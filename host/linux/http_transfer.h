// HttpTransferRunner: the host's HTTP client for requests of the web service. Each request runs
// with libcurl on a thread of its own; its outcome is carried back with `post_to_main` and
// written into the entity there, just before the entity is finished. So the entity is only
// ever touched on the main thread.
//
// - Only http and https, also for redirects (at most five).
// - Every transfer is bounded (connect and total time-outs, a cap on the body).
// - A failed transfer finishes with status 0, the libcurl error code and its text.
// - Destroying the runner aborts the transfers in progress and waits for their threads; their
//   entities are not finished.
//
// Thread-safety: Start and the destructor on the main thread; `post_to_main` is called from
// the transfer threads.
#ifndef HOST_LINUX_HTTP_TRANSFER_H_
#define HOST_LINUX_HTTP_TRANSFER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "pt/web_service.h"

namespace host::linux_host {

class HttpTransferRunner {
 public:
  using PostToMain = std::function<void(std::function<void()>)>;

  struct Limits {
    int64_t connect_timeout_ms = 5000;
    int64_t total_timeout_ms = 15000;
    size_t max_body_bytes = 1 << 20;
  };

  // What the host learns of each transfer that ended, on the main thread.
  struct Completed {
    std::string url;
    bool post = false;
    int32_t http_status = 0;     // 0 when no answer came
    std::string error_text;      // empty on success
    uint64_t started_at_ms = 0;  // wall clock
    uint64_t duration_ms = 0;
  };
  using CompletionObserver = std::function<void(const Completed&)>;

  HttpTransferRunner(PostToMain post_to_main, Limits limits, CompletionObserver observer = nullptr);
  explicit HttpTransferRunner(PostToMain post_to_main, CompletionObserver observer = nullptr)
      : HttpTransferRunner(std::move(post_to_main), Limits(), std::move(observer)) {}
  ~HttpTransferRunner();
  HttpTransferRunner(const HttpTransferRunner&) = delete;
  HttpTransferRunner& operator=(const HttpTransferRunner&) = delete;

  // Starts the request; false (nothing started) for a URL that is not http or https.
  bool Start(const std::shared_ptr<pt::HttpRequestEntity>& entity);

 private:
  struct Transfer {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  // Joins the threads of transfers that have ended.
  void Reap();

  const PostToMain post_to_main_;
  const Limits limits_;
  const CompletionObserver observer_;  // may be null
  std::atomic<bool> stopping_{false};
  std::list<std::unique_ptr<Transfer>> transfers_;  // main thread only
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_HTTP_TRANSFER_H_
