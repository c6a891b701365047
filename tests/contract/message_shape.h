// The shape of a JSON value, the part of a message the page depends on: the keys of every
// object and the type of every value, recursively. An array's shape is the set of its
// elements' distinct shapes, so a run that streams more or fewer reports of one kind keeps the
// shape of the run.
#ifndef TESTS_CONTRACT_MESSAGE_SHAPE_H_
#define TESTS_CONTRACT_MESSAGE_SHAPE_H_

#include <json/json.h>

#include <string>
#include <vector>

namespace korvo_contract {

// Objects keep their keys with the shapes of their values; arrays become the sorted list of
// their elements' distinct shapes; anything else becomes its type name ("string", "number",
// "boolean", "null"). Integers and reals are both "number": the page reads them alike.
Json::Value ShapeOf(const Json::Value& value);

// Where `actual`'s shape departs from `expected`'s, one line per difference with its path
// (e.g. "messages[].data.payload: key \"Verified\" missing"); empty when they agree.
std::vector<std::string> ShapeDifferences(const Json::Value& expected, const Json::Value& actual);

}  // namespace korvo_contract

#endif  // TESTS_CONTRACT_MESSAGE_SHAPE_H_
