// The golden files: one JSON document per case under the committed folder, regenerated into
// the build folder on every run and written over the committed one on request.
#ifndef TESTS_CONTRACT_GOLDEN_FILE_H_
#define TESTS_CONTRACT_GOLDEN_FILE_H_

#include <json/json.h>

#include <string>

namespace korvo_contract {

// True when KORVO_UPDATE_GOLDEN is set to 1: the run rewrites the committed files.
bool GoldenUpdateRequested();

// Reads `path`; false (with the reason in *error) when it is missing or not JSON.
bool ReadGolden(const std::string& path, Json::Value* out, std::string* error);

// Writes `document` indented, creating the folder; false when it cannot.
bool WriteGolden(const std::string& path, const Json::Value& document);

}  // namespace korvo_contract

#endif  // TESTS_CONTRACT_GOLDEN_FILE_H_
