// The home every contract case starts from: the files a signed-in client would have, so each
// task and command answers with content (policies, experiments, records, telemetry, the PT
// application and its phone key).
#ifndef TESTS_CONTRACT_CONTRACT_HOME_H_
#define TESTS_CONTRACT_CONTRACT_HOME_H_

#include <string>

namespace korvo_contract {

// Writes the files into `home`; `phone_origin` serves the phone test.
void FillContractHome(const std::string& home, const std::string& phone_origin);

}  // namespace korvo_contract

#endif  // TESTS_CONTRACT_CONTRACT_HOME_H_
