// The fixture of a typed contract test: `Side` makes one party to the promise (the Linux
// service or its test double), so each typed test runs once against either.
//
//   template <typename Side>
//   using PolicyCatalogueContractTest = SideContractTest<Side>;
//   using CatalogueSides = ::testing::Types<FileCatalogueSide, TestCatalogueSide>;
//   TYPED_TEST_SUITE(PolicyCatalogueContractTest, CatalogueSides);
#ifndef TESTS_SUPPORT_SIDE_CONTRACT_TEST_H_
#define TESTS_SUPPORT_SIDE_CONTRACT_TEST_H_

#include <gtest/gtest.h>

template <typename Side>
class SideContractTest : public ::testing::Test {
 protected:
  Side side_;
};

#endif  // TESTS_SUPPORT_SIDE_CONTRACT_TEST_H_
