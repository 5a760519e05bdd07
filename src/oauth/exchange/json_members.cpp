#include "oauth/exchange/json_members.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace oauth::exchange {
namespace {

using Json = nlohmann::json;

// Follows the reader's events, noting the kind of the document and the
// values of the wanted members at depth 1; deeper values only count depth.
class MemberCollector final : public nlohmann::json_sax<Json> {
 public:
  explicit MemberCollector(const std::set<std::string>& wanted) : wanted_(wanted) {}

  JsonMembers result;
  std::optional<std::string> error;
  // Where an overlong number starts and its text, when that stopped the reading.
  std::optional<std::pair<size_t, std::string>> overlong_number;

  bool null() override { return Value(JsonKind::Null, ""); }
  bool boolean(bool) override { return Value(JsonKind::Boolean, ""); }
  bool number_integer(number_integer_t value) override {
    return Value(JsonKind::Number, std::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return Value(JsonKind::Number, std::to_string(value));
  }
  bool number_float(number_float_t, const string_t& text) override { return Value(JsonKind::Number, text); }
  bool string(string_t& value) override { return Value(JsonKind::String, std::move(value)); }
  bool binary(binary_t&) override { return Value(JsonKind::String, ""); }  // not produced by text JSON
  bool start_object(std::size_t) override { return Open(JsonKind::Object); }
  bool start_array(std::size_t) override { return Open(JsonKind::Array); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) member_ = name;
    return true;
  }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const Json::exception& e) override {
    if (e.id == 406 && IsWholeNumber(last_token) && last_token.size() <= position) {
      overlong_number.emplace(position - last_token.size(), last_token);
    }
    error = e.what();
    return false;
  }

 private:
  static bool IsWholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  }

  bool Value(JsonKind kind, std::string text) {
    if (depth_ == 0) {
      result.document = kind;
    } else if (depth_ == 1 && wanted_.count(member_) != 0) {
      result.members[member_] = JsonValue{kind, std::move(text)};
    }
    return true;
  }
  bool Open(JsonKind kind) {
    Value(kind, "");
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  const std::set<std::string>& wanted_;
  size_t depth_ = 0;
  std::string member_;
};

// The JSON reader turns a whole number beyond 64 bits into a double and
// fails when even that overflows, after some 309 digits. It cannot go on
// past that failure, and the members after the number still count, so the
// number is written shorter and the document read again. A token reply has
// no reason to hold more than one, so after four the reader's error stands
// (its position then counts in the rewritten text).
constexpr int kMaxOverlongNumbers = 4;
constexpr std::string_view kBeyondEveryInteger = "99999999999999999999";

}  // namespace

const char* JsonKindName(JsonKind kind) {
  switch (kind) {
    case JsonKind::Null: return "null";
    case JsonKind::Boolean: return "boolean";
    case JsonKind::Number: return "number";
    case JsonKind::String: return "string";
    case JsonKind::Object: return "object";
    case JsonKind::Array: return "array";
  }
  return "value";
}

base::Result<JsonMembers> ReadJsonMembers(std::string_view json, const std::set<std::string>& wanted) {
  std::string rewritten;
  for (int rewrites = 0;; ++rewrites) {
    MemberCollector collector(wanted);
    Json::sax_parse(json, &collector);
    if (!collector.error) return std::move(collector.result);
    if (!collector.overlong_number || rewrites == kMaxOverlongNumbers) {
      return base::Error{*collector.error};
    }
    const auto& [at, number] = *collector.overlong_number;
    if (json.substr(at, number.size()) != number) return base::Error{*collector.error};
    std::string text(json);
    text.replace(at, number.size(), (number.front() == '-' ? "-" : "") + std::string(kBeyondEveryInteger));
    rewritten = std::move(text);
    json = rewritten;
  }
}

}  // namespace oauth::exchange
