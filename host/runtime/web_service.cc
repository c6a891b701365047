/*
 * AddHeader rejects a header whose name repeats an existing one in any letter case. Finish runs
 * the response callback before telling the owner the request ended.
 */
#include "pt/web_service.h"

#include <strings.h>

namespace pt {

bool HttpRequestEntity::AddHeader(const std::string& name, const std::string& value) {
  for (const auto& header : headers_) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return false;
  }
  headers_.emplace_back(name, value);
  return true;
}

void HttpRequestEntity::Finish() {
  if (on_response_) on_response_(*this);
  if (owner_ != nullptr) owner_->OnRequestFinished();
}

}  // namespace pt
