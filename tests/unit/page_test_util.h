// Reading back what the module sent to the page, for the unit-test fixtures.
#ifndef TESTS_UNIT_PAGE_TEST_UTIL_H_
#define TESTS_UNIT_PAGE_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "json_text.h"
#include "recording_webview.h"

namespace diagnostic {

// The "data" of every message posted to `view` since the last call.
inline std::vector<Json::Value> TakePostedData(host::testing::RecordingWebViewInstance& view) {
  std::vector<Json::Value> posted = view.PostedData();
  view.ClearRecords();
  return posted;
}

// `text` parsed; a test failure when it is not JSON.
inline Json::Value ParseJsonOrFail(const std::string& text) {
  Json::Value json;
  EXPECT_TRUE(host::ParseJsonText(text, &json)) << text;
  return json;
}

}  // namespace diagnostic

#endif  // TESTS_UNIT_PAGE_TEST_UTIL_H_
