/*
 * Runs web-service HTTP requests with libcurl, one thread per request, and writes their outcomes
 * back on the main thread. Start copies what the thread needs out of the entity, then the thread
 * calls Perform, which sets up an easy handle, runs it and turns its code into an Outcome. A
 * closure posted with post_to_main_ fills the entity, tells the observer and finishes the entity.
 * Each thread sets its Transfer's done flag last; Reap joins those at the next Start, and the
 * destructor raises stopping_, which aborts transfers through Progress, then joins every thread.
 */
#include "http_transfer.h"

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace host::linux_host {
namespace {

// What a transfer thread needs of the request, copied on the main thread.
struct Request {
  std::string url;
  bool post = false;
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
};

// What a transfer thread hands back.
struct Outcome {
  int32_t http_status = 0;
  std::string body;
  int32_t error = 0;
  std::string error_text;
};

// Shared by WriteBody and Progress through libcurl's user pointer; it lives on Perform's stack for
// the whole transfer.
struct Sink {
  std::string* body;
  size_t limit;
  const std::atomic<bool>* stopping;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  // Taking fewer bytes than offered makes libcurl abort with a write error, so a body over the cap
  // (1 MiB by default) fails the transfer instead of being cut short.
  if (sink->body->size() + bytes > sink->limit) return 0;  // ends the transfer with an error
  sink->body->append(data, bytes);
  return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes libcurl abort the transfer; libcurl calls this while it runs, so the
  // destructor's stopping_ ends transfers without waiting for their time-outs.
  return static_cast<Sink*>(user)->stopping->load() ? 1 : 0;
}

bool IsHttpUrl(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// The one place where libcurl's errors become ours.
Outcome Perform(const Request& request, const HttpTransferRunner::Limits& limits,
                const std::atomic<bool>& stopping) {
  Outcome outcome;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    outcome.error = CURLE_FAILED_INIT;
    outcome.error_text = curl_easy_strerror(CURLE_FAILED_INIT);
    return outcome;
  }
  curl_slist* headers = nullptr;
  for (const std::string& header : request.headers) {
    headers = curl_slist_append(headers, header.c_str());
  }
  // Zeroed so an empty buffer can be told apart at the end, where the generic text is used
  // instead.
  char error_text[CURL_ERROR_SIZE] = {};
  Sink sink{&outcome.body, limits.max_body_bytes, &stopping};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Both the first url and every redirect target are limited to http and https.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // libcurl must not use signals for its time-outs when transfers run on several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout_ms));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout_ms));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
  // The progress callback is only called when this is 0; without it stopping_ would never be seen.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  if (request.post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size lets a body with NUL bytes go out in full; request.body outlives
    // curl_easy_perform.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_OK) {
    long status = 0;
    // Only read on success; an answer such as 404 still counts as CURLE_OK, so its status reaches
    // the entity.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    outcome.http_status = static_cast<int32_t>(status);
  } else {
    outcome.error = static_cast<int32_t>(result);
    // libcurl's detailed message is preferred to the generic text of the code.
    outcome.error_text = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
    // A failed transfer hands back no partial body.
    outcome.body.clear();
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return outcome;
}

// Milliseconds since the epoch, stored as started_at_ms; durations are differences of two
// readings.
uint64_t WallClockMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

HttpTransferRunner::HttpTransferRunner(PostToMain post_to_main, Limits limits,
                                       CompletionObserver observer)
    : post_to_main_(std::move(post_to_main)), limits_(limits), observer_(std::move(observer)) {
  // Paired with curl_global_cleanup in the destructor, which runs only after every transfer thread
  // has been joined.
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

HttpTransferRunner::~HttpTransferRunner() {
  // Set before joining so running transfers abort and their threads post nothing; otherwise the
  // joins could wait for full time-outs.
  stopping_.store(true);
  for (auto& transfer : transfers_) transfer->thread.join();
  curl_global_cleanup();
}

bool HttpTransferRunner::Start(const std::shared_ptr<pt::HttpRequestEntity>& entity) {
  // Joins finished threads first, so transfers_ does not grow with ended transfers.
  Reap();
  Request request;
  request.url = ruv_str_convert::WideToUtf8(entity->url);
  // Refused before anything is copied or started; the entity stays untouched and unfinished.
  if (!IsHttpUrl(request.url)) return false;
  request.post = entity->method == pt::HttpRequestEntity::kPost;
  // Only a byte body is sent; a POST of any other body kind goes out empty.
  if (request.post && entity->body_kind == pt::HttpRequestEntity::kBodyBytes) {
    request.body = entity->body;
  }
  for (const auto& [name, value] : entity->headers())
    request.headers.push_back(name + ": " + value);

  auto transfer = std::make_unique<Transfer>();
  // The raw pointer stays valid for the thread: its Transfer is only erased by Reap after done is
  // set, or by the destructor after the join.
  Transfer* raw = transfer.get();
  // The entity rides along untouched, to be released on the main thread with the closure.
  raw->thread = std::thread([this, raw, entity, request = std::move(request)]() mutable {
    Completed completed{request.url, request.post, 0, std::string(), WallClockMs(), 0};
    Outcome outcome = Perform(request, limits_, stopping_);
    completed.duration_ms = WallClockMs() - completed.started_at_ms;
    completed.http_status = outcome.http_status;
    completed.error_text = outcome.error_text;
    // Once stopping, nothing is posted, so the entity is never finished and the closure cannot
    // outlive the runner's use.
    if (!stopping_.load()) {
      // The closure captures copies and the entity, never this, so it can run after the runner is
      // gone.
      post_to_main_([observer = observer_, entity = std::move(entity), outcome = std::move(outcome),
                     completed = std::move(completed)] {
        // The observer hears of the transfer before the entity is finished.
        if (observer) observer(completed);
        entity->http_status = outcome.http_status;
        entity->response_body = outcome.body;
        entity->error = outcome.error;
        entity->error_text = outcome.error_text;
        entity->Finish();
      });
    }
    // Set as the thread's last step, so the join in Reap returns at once.
    raw->done.store(true);
  });
  transfers_.push_back(std::move(transfer));
  return true;
}

void HttpTransferRunner::Reap() {
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      it = transfers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace host::linux_host
