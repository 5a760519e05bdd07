#include "oauth/exchange/json_members.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace oauth::exchange {
namespace {

using Json = nlohmann::json;

// The JSON reader turns a whole number beyond 64 bits into a double and
// stops with an overflow error when even that cannot hold it (some 310
// digits, or 1e400); it cannot go on past one. When it stops so, such
// numbers are found and written over, in place, in a copy of the document
// as "0" and blanks; the reader's events then come for the copy, and the
// numbers' order tells which ones were written over. An error in the copy
// is one behind such a number, and the reader's error for the text as sent
// (the first overflow) is the one given, so that no message shows the copy.
struct OverflowingNumbers {
  std::vector<bool> among_numbers;  // for each number of the document in order: is it one
  std::vector<std::string_view> texts;  // each one as it stands in the document
};

// Only the reader's own lexer says which numbers it will refuse, and where
// its tokens end. It is not part of the library's documented interface (the
// reader's events carry no positions), so each number it finds is checked
// against the document, and one that does not match is left as it is (the
// reader's overflow error then stands).
OverflowingNumbers FindOverflowingNumbers(std::string_view json) {
  using Lexer = nlohmann::detail::lexer<Json, nlohmann::detail::contiguous_bytes_input_adapter>;
  using Token = Lexer::token_type;
  Lexer lexer(nlohmann::detail::input_adapter(json.data(), json.data() + json.size()), false);
  OverflowingNumbers found;
  for (;;) {
    Token token = lexer.scan();
    if (token == Token::end_of_input || token == Token::parse_error) break;
    if (token != Token::value_unsigned && token != Token::value_integer && token != Token::value_float) {
      continue;
    }
    // The reader refuses exactly the numbers whose double is not finite.
    bool overflows = token == Token::value_float && !std::isfinite(lexer.get_number_float());
    if (overflows) {
      size_t end = lexer.get_position().chars_read_total;
      const std::string& text = lexer.get_string();
      overflows = text.size() <= end && end <= json.size();
      std::string_view sent = overflows ? json.substr(end - text.size(), text.size()) : "";
      overflows = overflows && sent == text;
      if (overflows) found.texts.push_back(sent);
    }
    found.among_numbers.push_back(overflows);
  }
  return found;
}

// Follows the reader's events, noting the kind of the document and the
// values of the wanted members at depth 1; deeper values only count depth.
class MemberCollector final : public nlohmann::json_sax<Json> {
 public:
  // `overflowing` marks the numbers the document held before they were
  // written over in the text being read.
  MemberCollector(const std::set<std::string>& wanted, const OverflowingNumbers& overflowing)
      : wanted_(wanted), overflowing_(overflowing) {}

  JsonMembers result;
  std::optional<std::string> error;
  bool overflow = false;  // a number too large for a double stopped the reading
  bool overflow_wanted = false;  // a wanted member held one that is not a whole number

  bool null() override { return Value(JsonKind::Null, ""); }
  bool boolean(bool) override { return Value(JsonKind::Boolean, ""); }
  bool number_integer(number_integer_t value) override { return Number(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Number(std::to_string(value)); }
  bool number_float(number_float_t, const string_t& text) override { return Number(text); }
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
  bool parse_error(std::size_t, const std::string&, const Json::exception& e) override {
    overflow = e.id == 406;
    error = e.what();
    return false;
  }

 private:
  bool Wanted() const { return depth_ == 1 && wanted_.count(member_) != 0; }

  bool Number(std::string text) {
    size_t index = numbers_++;
    if (index >= overflowing_.among_numbers.size() || !overflowing_.among_numbers[index]) {
      return Value(JsonKind::Number, std::move(text));
    }
    std::string_view sent = overflowing_.texts[overflows_++];
    if (Wanted() && sent.find_first_of(".eE") != std::string_view::npos) {
      // The reader's own error, which it gives for the number alone.
      const std::set<std::string> nothing;
      const OverflowingNumbers unmarked;
      MemberCollector alone(nothing, unmarked);
      Json::sax_parse(sent, &alone);
      error = alone.error.value_or("number overflow");
      overflow_wanted = true;
      return false;
    }
    return Value(JsonKind::Number, std::string(sent));
  }

  bool Value(JsonKind kind, std::string text) {
    if (depth_ == 0) {
      result.document = kind;
    } else if (Wanted()) {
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
  const OverflowingNumbers& overflowing_;
  size_t numbers_ = 0;  // number events so far
  size_t overflows_ = 0;  // of them, written over
  size_t depth_ = 0;
  std::string member_;
};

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
  const OverflowingNumbers unmarked;
  MemberCollector collector(wanted, unmarked);
  Json::sax_parse(json, &collector);
  if (!collector.error) return std::move(collector.result);
  if (!collector.overflow) return base::Error{*collector.error};

  OverflowingNumbers overflowing = FindOverflowingNumbers(json);
  std::string written_over(json);
  for (std::string_view number : overflowing.texts) {
    auto at = written_over.begin() + (number.data() - json.data());
    *at = '0';
    std::fill(at + 1, at + static_cast<long>(number.size()), ' ');
  }
  MemberCollector again(wanted, overflowing);
  Json::sax_parse(written_over, &again);
  if (!again.error) return std::move(again.result);
  return base::Error{again.overflow_wanted ? *again.error : *collector.error};
}

}  // namespace oauth::exchange
