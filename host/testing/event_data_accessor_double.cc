#include "event_data_accessor_double.h"

namespace host::testing {

void EventDataAccessorDouble::SetDelegate(
    ns_korvo_telemetry::IEventDataAccessorDelegate* delegate) {
  delegate_ = delegate;
}

void EventDataAccessorDouble::RequestFileList(std::string* request_id, int32_t page_number,
                                              int32_t page_size, const std::string& product_type) {
  const std::string id = refuse_lists ? std::string() : "req-" + std::to_string(next_request_++);
  list_requests_.push_back(ListRequest{id, page_number, page_size, product_type});
  if (request_id != nullptr) *request_id = id;
}

void EventDataAccessorDouble::RequestFileContent(const std::string& file_id) {
  content_requests_.push_back(file_id);
}

void EventDataAccessorDouble::CancelFileContent(const std::string& file_id) {
  cancels_.push_back(file_id);
}

void EventDataAccessorDouble::GetProductTypes(std::vector<std::string>* types) {
  ++product_type_calls_;
  if (types != nullptr) *types = product_types;
}

bool EventDataAccessorDouble::DeliverFileList(
    const std::string& request_id, const std::vector<ns_korvo_telemetry::EventFileEntry>& entries,
    int32_t error_code) {
  if (delegate_ == nullptr) return false;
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
