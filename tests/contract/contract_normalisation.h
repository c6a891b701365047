// The normalisation of one contract run: what varies from run to run and machine to machine
// in the messages, and its stand-in in the golden files.
#ifndef TESTS_CONTRACT_CONTRACT_NORMALISATION_H_
#define TESTS_CONTRACT_CONTRACT_NORMALISATION_H_

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "golden_normaliser.h"

namespace korvo_contract {

struct RunFacts {
  std::time_t started = 0;
  std::string home;
  std::vector<std::pair<int, int>> ports;                  // this run's port, its stand-in
  std::vector<std::pair<std::string, std::string>> texts;  // this run's text, its stand-in
};

GoldenNormaliser ContractNormaliser(const RunFacts& facts);

}  // namespace korvo_contract

#endif  // TESTS_CONTRACT_CONTRACT_NORMALISATION_H_
