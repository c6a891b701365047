// The telemetry component's event data: files of recorded events, grouped by product type,
// browsed a page at a time and read one file at a time. The accessor answers asynchronously,
// on the main thread, through the delegate it is given.
//
// Reached through the business-unit hub (bizunit/business_unit_hub.h): the object
// kTelemetryAgentObject of the unit kTelemetryUnit is an ITelemetryAgent, which hands out the
// accessor.
//
// Thread-safety: main thread only. The accessor is owned by the telemetry component; the
// delegate is not owned by the accessor and unregisters itself (SetDelegate(nullptr)) before
// it dies. The accessor calls onAccessorReleased before it goes away.
#ifndef HOST_INCLUDE_TELEMETRY_EVENT_DATA_ACCESSOR_H_
#define HOST_INCLUDE_TELEMETRY_EVENT_DATA_ACCESSOR_H_

#include <cstdint>
#include <string>
#include <vector>

namespace ns_korvo_telemetry {

inline constexpr int32_t kTelemetryUnit = 22;
inline constexpr int32_t kTelemetryAgentObject = 25;

struct EventFileEntry {
  std::string id;
  std::string name;
  uint64_t time = 0;  // seconds since the epoch
  std::string type;   // the product type
};

struct EventListResult {
  std::vector<EventFileEntry> entries;
  std::string requestId;  // as RequestFileList gave it
  int32_t errorCode = 0;  // 0 on success
};

struct FileContentRequest {
  std::string fileId;
};

struct FileContentResult {
  std::string content;    // JSON text
  int32_t errorCode = 0;  // 0 on success
};

class IEventDataAccessorDelegate {
 public:
  virtual ~IEventDataAccessorDelegate() = default;  // 0
  // New event data exists.
  virtual void notifyNewEvent() = 0;  // 1
  virtual void onGetFileContent(const FileContentRequest& request,
                                const FileContentResult& result) = 0;  // 2
  virtual void onGetEventList(const EventListResult& result) = 0;      // 3
  // The accessor is going away; it must not be used any more.
  virtual void onAccessorReleased() = 0;  // 4
};

class IEventDataAccessor {
 public:
  // Registers the delegate; null unregisters it.
  virtual void SetDelegate(IEventDataAccessorDelegate* delegate) = 0;  // 0
  // Asks for one page (numbered from 1) of the files of `product_type` (empty: every type).
  // *request_id names the answer; it is left empty when the request is refused.
  virtual void RequestFileList(std::string* request_id, int32_t page_number, int32_t page_size,
                               const std::string& product_type) = 0;  // 1
  // The answer comes through onGetFileContent for that file id.
  virtual void RequestFileContent(const std::string& file_id) = 0;  // 2
  // No answer comes for a cancelled request.
  virtual void CancelFileContent(const std::string& file_id) = 0;             // 3
  virtual void GetProductTypes(std::vector<std::string>* product_types) = 0;  // 4
  virtual ~IEventDataAccessor() = default;
};

class ITelemetryAgent {
 public:
  virtual ~ITelemetryAgent() = default;
  // slot 38: null when the component keeps no event data.
  virtual IEventDataAccessor* GetEventDataAccessor() = 0;
};

}  // namespace ns_korvo_telemetry

#endif  // HOST_INCLUDE_TELEMETRY_EVENT_DATA_ACCESSOR_H_
