/*
 * Records telemetry list, content and cancel requests for later inspection. Answers reach the
 * registered delegate only when the test calls a Deliver method or Release. List ids run req-1,
 * req-2 and so on; refused requests are still recorded, with an empty id, and use up no number.
 */
#include "event_data_accessor_double.h"

namespace host::testing {
namespace {

// Empty for every type, else a plain, visible folder name.
bool IsProductType(const std::string& type) {
  // Rejects names that start with a dot and any name containing a slash or an embedded NUL. For
  // example, "logs" passes, while ".cache" and "a/b" fail.
  return type.empty() || (type[0] != '.' && type.find('/') == std::string::npos &&
                          type.find('\0') == std::string::npos);
}

}  // namespace

void EventDataAccessorDouble::SetDelegate(
    ns_korvo_telemetry::IEventDataAccessorDelegate* delegate) {
  delegate_ = delegate;
}

void EventDataAccessorDouble::RequestFileList(std::string* request_id, int32_t page_number,
                                              int32_t page_size, const std::string& product_type) {
  // With no place to write the id, nothing is recorded at all.
  if (request_id == nullptr) return;
  const bool refused = refuse_lists || page_size <= 0 || !IsProductType(product_type);
  const std::string id = refused ? std::string() : "req-" + std::to_string(next_request_++);
  list_requests_.push_back(ListRequest{id, page_number, page_size, product_type});
  *request_id = id;
}

void EventDataAccessorDouble::RequestFileContent(const std::string& file_id) {
  content_requests_.push_back(file_id);
}

void EventDataAccessorDouble::CancelFileContent(const std::string& file_id) {
  cancels_.push_back(file_id);
}

void EventDataAccessorDouble::GetProductTypes(std::vector<std::string>* types) {
  ++product_type_calls_;
  // The copy replaces the caller's contents rather than appending to them.
  if (types != nullptr) *types = product_types;
}

bool EventDataAccessorDouble::DeliverFileList(
    const std::string& request_id, const std::vector<ns_korvo_telemetry::EventFileEntry>& entries,
    int32_t error_code) {
  if (delegate_ == nullptr) return false;
  // The delegate is called synchronously, so it runs inside the test's Deliver call.
  delegate_->onGetEventList(ns_korvo_telemetry::EventListResult{entries, request_id, error_code});
  return true;
}

bool EventDataAccessorDouble::DeliverContent(const std::string& file_id, const std::string& content,
                                             int32_t error_code) {
  if (delegate_ == nullptr) return false;
  delegate_->onGetFileContent(ns_korvo_telemetry::FileContentRequest{file_id},
                              ns_korvo_telemetry::FileContentResult{content, error_code});
  return true;
}

bool EventDataAccessorDouble::DeliverNewEvent() {
  if (delegate_ == nullptr) return false;
  delegate_->notifyNewEvent();
  return true;
}

bool EventDataAccessorDouble::Release() {
  if (delegate_ == nullptr) return false;
  delegate_->onAccessorReleased();
  return true;
}

}  // namespace host::testing
