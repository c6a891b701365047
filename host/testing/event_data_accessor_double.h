// EventDataAccessorDouble: the telemetry component for unit tests, both its agent and its
// event-data accessor. Requests are recorded; the test answers them when it likes through the
// registered delegate:
//
//   accessor.DeliverFileList(accessor.list_requests().back().request_id, entries);
//   accessor.DeliverContent("file-1", R"({"a":1})");
//
// RequestFileList refuses what the Linux folder refuses (leaving the id empty): a page size
// below 1 and a product type that is no plain, visible folder name.
//
// IMPORTANT: Thread-safety: main thread only, like the contract.
#ifndef HOST_TESTING_EVENT_DATA_ACCESSOR_DOUBLE_H_
#define HOST_TESTING_EVENT_DATA_ACCESSOR_DOUBLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "telemetry/event_data_accessor.h"

namespace host::testing {

class EventDataAccessorDouble : public ns_korvo_telemetry::IEventDataAccessor,
                                public ns_korvo_telemetry::ITelemetryAgent {
 public:
  struct ListRequest {
    std::string request_id;
    int32_t page_number;
    int32_t page_size;
    std::string product_type;
  };

  // ns_korvo_telemetry::IEventDataAccessor
  void SetDelegate(ns_korvo_telemetry::IEventDataAccessorDelegate* delegate) override;
  void RequestFileList(std::string* request_id, int32_t page_number, int32_t page_size,
                       const std::string& product_type) override;
  void RequestFileContent(const std::string& file_id) override;
  void CancelFileContent(const std::string& file_id) override;
  void GetProductTypes(std::vector<std::string>* product_types) override;
  // ns_korvo_telemetry::ITelemetryAgent
  ns_korvo_telemetry::IEventDataAccessor* GetEventDataAccessor() override { return this; }

  // Answers through the registered delegate; false when none is registered.
  bool DeliverFileList(const std::string& request_id,
                       const std::vector<ns_korvo_telemetry::EventFileEntry>& entries,
                       int32_t error_code = 0);
  bool DeliverContent(const std::string& file_id, const std::string& content,
                      int32_t error_code = 0);
  bool DeliverNewEvent();
  bool Release();

  ns_korvo_telemetry::IEventDataAccessorDelegate* delegate() const { return delegate_; }
  const std::vector<ListRequest>& list_requests() const { return list_requests_; }
  const std::vector<std::string>& content_requests() const { return content_requests_; }
  const std::vector<std::string>& cancels() const { return cancels_; }
  int product_type_calls() const { return product_type_calls_; }

  std::vector<std::string> product_types;
  bool refuse_lists = false;  // RequestFileList also refuses valid requests

 private:
  ns_korvo_telemetry::IEventDataAccessorDelegate* delegate_ = nullptr;  // not owned
  std::vector<ListRequest> list_requests_;
  std::vector<std::string> content_requests_;
  std::vector<std::string> cancels_;
  int product_type_calls_ = 0;
  int next_request_ = 1;
};

}  // namespace host::testing

#endif  // HOST_TESTING_EVENT_DATA_ACCESSOR_DOUBLE_H_
