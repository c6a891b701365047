// IJsonAutoConverter and IJsonAutoConverterImpl: classes whose fields are bound to JSON keys
// once, so that they read themselves from a JSON object and write themselves into one.
//
//   class StopTask : public IJsonAutoConverterImpl<StopTask> {
//    public:
//     static void BindFields(JsonBinder<StopTask>& b) {
//       b.Field(&StopTask::taskId, "taskId");
//       b.Field(&StopTask::context, "context");
//     }
//     uint64_t taskId = 0;
//     Json::Value context;
//   };
//
// The bindings of a class are made once per class, in declaration order; the first binding of
// a key wins. Keys are visited in byte-wise ascending order. A field bound with Whole() is an
// embedded object whose own fields sit at the same level as the fields of its parent.
//
// Field types: uint64_t, uint32_t, int32_t, int64_t, double, bool, std::string, Json::Value,
// another bound class (by value or shared pointer, under its own key) and vectors of these.
//
// Thread-safety: an object is used by one thread at a time; the bindings are immutable.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_JSON_AUTO_CONVERTER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_JSON_AUTO_CONVERTER_H_

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "json_text.h"

namespace diagnostic {

class IJsonAutoConverter {
 public:
  virtual ~IJsonAutoConverter() = default;
  // A new object holding every bound field; also kept in lastJson.
  virtual Json::Value FormatJson() = 0;
  // FormatJson as compact text; empty when the result is empty.
  virtual std::string FormatJsonString() = 0;
  // True when every bound field present in `json` was read.
  virtual bool DeformatJson(const Json::Value& json) = 0;
  // False for empty or unparsable text; otherwise DeformatJson of the parsed value.
  virtual bool DeformatJsonString(const std::string& text) = 0;
  // Writes every bound field into `json`, then keeps it in lastJson.
  virtual void FormatJsonTo(Json::Value& json) = 0;
  // DeformatJson of a value the caller gives up: it goes into lastJson without a copy.
  virtual bool DeformatJson(Json::Value&& json) = 0;

  Json::Value lastJson;
};

namespace json_field {

template <typename F, typename = void>
struct Codec;

template <typename F>
using IsBound = std::is_base_of<IJsonAutoConverter, F>;

#define KORVO_JSON_SCALAR_CODEC(Type, check, get)                              \
  template <>                                                                  \
  struct Codec<Type> {                                                         \
    static bool Read(const Json::Value& v, Type* out) {                        \
      if (!v.check()) return false;                                            \
      *out = v.get();                                                          \
      return true;                                                             \
    }                                                                          \
    static Json::Value Write(const Type& value) { return Json::Value(value); } \
  };

KORVO_JSON_SCALAR_CODEC(uint64_t, isUInt64, asUInt64)
KORVO_JSON_SCALAR_CODEC(uint32_t, isUInt, asUInt)
KORVO_JSON_SCALAR_CODEC(int32_t, isInt, asInt)
KORVO_JSON_SCALAR_CODEC(int64_t, isInt64, asInt64)
KORVO_JSON_SCALAR_CODEC(double, isNumeric, asDouble)
KORVO_JSON_SCALAR_CODEC(bool, isBool, asBool)
KORVO_JSON_SCALAR_CODEC(std::string, isString, asString)
#undef KORVO_JSON_SCALAR_CODEC

template <>
struct Codec<Json::Value> {
  static bool Read(const Json::Value& v, Json::Value* out) {
    *out = v;
    return true;
  }
  static Json::Value Write(const Json::Value& value) { return value; }
};

// A bound object under its own key.
template <typename F>
struct Codec<F, std::enable_if_t<IsBound<F>::value>> {
  static bool Read(const Json::Value& v, F* out) { return out->DeformatJson(v); }
  static Json::Value Write(const F& value) { return const_cast<F&>(value).FormatJson(); }
};

template <typename F>
struct Codec<std::shared_ptr<F>, std::enable_if_t<IsBound<F>::value>> {
  static bool Read(const Json::Value& v, std::shared_ptr<F>* out) {
    auto object = std::make_shared<F>();
    const bool ok = object->DeformatJson(v);
    *out = std::move(object);
    return ok;
  }
  static Json::Value Write(const std::shared_ptr<F>& value) {
    return value ? value->FormatJson() : Json::Value();
  }
};

// A list: null or an empty array leaves it empty; an array is read element by element and the
// first failing element fails the field; anything else (an empty object too) fails. An empty
// list is written as null.
template <typename E>
struct Codec<std::vector<E>> {
  static bool Read(const Json::Value& v, std::vector<E>* out) {
    if (v.isNull()) return true;
    if (!v.isArray()) return false;
    for (const Json::Value& element : v) {
      E item{};
      if (!Codec<E>::Read(element, &item)) return false;
      out->push_back(std::move(item));
    }
    return true;
  }
  static Json::Value Write(const std::vector<E>& values) {
    Json::Value array;
    for (const E& value : values) array.append(Codec<E>::Write(value));
    return array;
  }
};

}  // namespace json_field

// True when `json` is an object holding `key` (the host library's isMemberWithValidFormat).
bool HasMember(const Json::Value& json, const char* key);
// The member `key` of an object, or null (also when `json` is not an object).
inline const Json::Value* FindMember(const Json::Value& json, const std::string& key) {
  return json.isObject() ? json.find(key.data(), key.data() + key.size()) : nullptr;
}

template <typename T>
class JsonBinder;

template <typename T>
class IJsonAutoConverterImpl : public IJsonAutoConverter {
 public:
  IJsonAutoConverterImpl() = default;
  // A copy finds its own self on first use; the cached pointer belongs to the original.
  IJsonAutoConverterImpl(const IJsonAutoConverterImpl& other) : IJsonAutoConverter(other) {}
  IJsonAutoConverterImpl& operator=(const IJsonAutoConverterImpl& other) {
    IJsonAutoConverter::operator=(other);
    return *this;
  }

  Json::Value FormatJson() override {
    Json::Value json(Json::objectValue);
    FormatJsonTo(json);
    return json;
  }

  std::string FormatJsonString() override {
    const Json::Value json = FormatJson();
    return json.empty() ? std::string() : host::WriteCompactJson(json);
  }

  bool DeformatJson(const Json::Value& json) override {
    const bool ok = ReadFields(json);
    lastJson = json;
    return ok;
  }

  bool DeformatJson(Json::Value&& json) override {
    const bool ok = ReadFields(json);
    lastJson = std::move(json);
    return ok;
  }

  // DeformatJson without keeping `json` in lastJson.
  bool ReadFields(const Json::Value& json) {
    T* self = Self();
    if (self == nullptr) return false;
    bool ok = true;
    for (const auto& [key, entry] : Bindings().deformatters) {
      if (entry.second) {
        ok = entry.first(*self, json) && ok;
      } else if (const Json::Value* member = FindMember(json, key)) {
        ok = entry.first(*self, *member) && ok;
      }
    }
    return ok;
  }

  bool DeformatJsonString(const std::string& text) override {
    Json::Value json;
    if (text.empty() || !host::ParseJsonText(text, &json)) return false;
    return DeformatJson(json);
  }

  void FormatJsonTo(Json::Value& json) override {
    T* self = Self();
    if (self == nullptr) return;
    for (const auto& [key, format] : Bindings().formatters) format(*self, json);
    lastJson = json;
  }

 protected:
  using Formatter = std::function<void(T&, Json::Value&)>;
  using Deformatter = std::function<bool(T&, const Json::Value&)>;

  struct BindingTable {
    std::map<std::string, Formatter> formatters;
    // key -> (deformatter, wholeObject)
    std::map<std::string, std::pair<Deformatter, bool>> deformatters;
  };

 private:
  friend class JsonBinder<T>;

  static const BindingTable& Bindings() {
    static const BindingTable table = [] {
      BindingTable built;
      JsonBinder<T> binder(&built);
      T::BindFields(binder);
      return built;
    }();
    return table;
  }

  T* Self() {
    if (!self_checked_) {
      self_ = dynamic_cast<T*>(this);
      self_checked_ = true;
    }
    return self_;
  }

  T* self_ = nullptr;
  bool self_checked_ = false;
};

template <typename T>
class JsonBinder {
 public:
  using Table = typename IJsonAutoConverterImpl<T>::BindingTable;
  explicit JsonBinder(Table* table) : table_(table) {}

  template <typename F>
  void Field(F T::*field, const std::string& key) {
    Insert(
        key, false,
        [field, key](T& self, Json::Value& out) {
          out[key] = json_field::Codec<F>::Write(self.*field);
        },
        [field](T& self, const Json::Value& in) {
          return json_field::Codec<F>::Read(in, &(self.*field));
        });
  }

  // An embedded object whose fields are read from and written to the parent's level. It
  // does not keep its own copy of what it read: that is the parent's lastJson.
  template <typename F>
  void Whole(F T::*field, const std::string& label) {
    static_assert(json_field::IsBound<F>::value, "only bound objects can be embedded whole");
    Insert(
        label, true, [field](T& self, Json::Value& out) { (self.*field).FormatJsonTo(out); },
        [field](T& self, const Json::Value& in) { return (self.*field).ReadFields(in); });
  }

 private:
  void Insert(const std::string& key, bool whole,
              typename IJsonAutoConverterImpl<T>::Formatter format,
              typename IJsonAutoConverterImpl<T>::Deformatter deformat) {
    table_->formatters.emplace(key, std::move(format));
    table_->deformatters.emplace(key, std::make_pair(std::move(deformat), whole));
  }

  Table* table_;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_JSON_AUTO_CONVERTER_H_
