#include "settings/file/scalar_forms.h"

#include <algorithm>
#include <initializer_list>

namespace settings::file {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsDigitOrUnderscore(char c) { return IsDigit(c) || c == '_'; }
bool IsBinaryDigitOrUnderscore(char c) { return c == '0' || c == '1' || c == '_'; }
bool IsOctalDigitOrUnderscore(char c) { return (c >= '0' && c <= '7') || c == '_'; }
bool IsHexDigitOrUnderscore(char c) {
  return IsDigitOrUnderscore(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads a text from the front. Every element of the forms is followed by
// one that cannot continue it, so taking the longest run is never wrong.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}

  bool AtEnd() const { return rest_.empty(); }
  std::string_view Rest() const { return rest_; }
  char Next() const { return rest_.empty() ? '\0' : rest_.front(); }

  // Takes the next character if it is one of `set`.
  bool TakeOneOf(std::string_view set) {
    if (rest_.empty() || set.find(rest_.front()) == std::string_view::npos) return false;
    rest_.remove_prefix(1);
    return true;
  }
  bool Take(char c) { return TakeOneOf(std::string_view(&c, 1)); }
  bool TakeWord(std::string_view word) {
    if (!rest_.starts_with(word)) return false;
    rest_.remove_prefix(word.size());
    return true;
  }
  // Takes the characters of the kind that come next; how many.
  size_t TakeRun(bool (*kind)(char)) {
    auto length = static_cast<size_t>(std::find_if_not(rest_.begin(), rest_.end(), kind) - rest_.begin());
    rest_.remove_prefix(length);
    return length;
  }
  // Takes a run of `least` to `most` digits, and fails on a longer one.
  bool TakeDigits(size_t least, size_t most) {
    size_t length = TakeRun(IsDigit);
    return length >= least && length <= most;
  }
  // Takes the ":" groups of a base 60 number, each one digit or two of
  // which the first is 0 to 5; true if there was at least one and all were.
  bool TakeBase60Groups() {
    if (Next() != ':') return false;
    while (Take(':')) {
      char first = Next();
      size_t length = TakeRun(IsDigit);
      if (length != 1 && !(length == 2 && first <= '5')) return false;
    }
    return true;
  }

 private:
  std::string_view rest_;
};

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

}  // namespace

bool IsNullWord(std::string_view text) {
  return text.empty() || IsOneOf(text, {"~", "null", "Null", "NULL"});
}

std::optional<bool> BooleanWord(std::string_view text) {
  if (IsOneOf(text, {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"})) return true;
  if (IsOneOf(text, {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"}))
    return false;
  return std::nullopt;
}

bool IsIntForm(std::string_view text) {
  Cursor at(text);
  at.TakeOneOf("+-");
  if (at.TakeWord("0b")) return at.TakeRun(IsBinaryDigitOrUnderscore) > 0 && at.AtEnd();
  if (at.TakeWord("0x")) return at.TakeRun(IsHexDigitOrUnderscore) > 0 && at.AtEnd();
  if (at.Take('0')) {
    at.TakeRun(IsOctalDigitOrUnderscore);
    return at.AtEnd();
  }
  if (!IsDigit(at.Next())) return false;
  at.TakeRun(IsDigitOrUnderscore);
  if (at.Next() == ':' && !at.TakeBase60Groups()) return false;
  return at.AtEnd();
}

bool IsFloatForm(std::string_view text) {
  if (IsOneOf(text, {".nan", ".NaN", ".NAN"})) return true;
  Cursor at(text);
  at.TakeOneOf("+-");
  if (IsOneOf(at.Rest(), {".inf", ".Inf", ".INF"})) return true;
  bool whole = IsDigit(at.Next()) && at.TakeRun(IsDigitOrUnderscore) > 0;
  if (whole && at.Next() == ':') {
    if (!at.TakeBase60Groups() || !at.Take('.')) return false;
    at.TakeRun(IsDigitOrUnderscore);
    return at.AtEnd();
  }
  bool point = at.Take('.');
  if (point) at.TakeRun(IsDigitOrUnderscore);
  if (at.TakeOneOf("eE")) {
    at.TakeOneOf("+-");
    if (at.TakeRun(IsDigit) == 0) return false;
  } else if (!point) {
    return false;  // digits alone are an integer or nothing
  }
  return (whole || point) && at.AtEnd();
}

bool IsTimestampForm(std::string_view text) {
  Cursor at(text);
  if (!(at.TakeDigits(4, 4) && at.Take('-') && at.TakeDigits(1, 2) && at.Take('-') && at.TakeDigits(1, 2))) {
    return false;
  }
  if (at.AtEnd()) return true;  // a date alone
  if (!at.TakeOneOf("Tt") && at.TakeRun(IsBlank) == 0) return false;
  if (!(at.TakeDigits(1, 2) && at.Take(':') && at.TakeDigits(2, 2) && at.Take(':') && at.TakeDigits(2, 2))) {
    return false;
  }
  if (at.Take('.')) at.TakeRun(IsDigit);
  if (at.AtEnd()) return true;  // no zone
  at.TakeRun(IsBlank);
  if (at.Take('Z')) return at.AtEnd();
  if (!at.TakeOneOf("+-") || !at.TakeDigits(1, 2)) return false;
  if (at.Take(':') && !at.TakeDigits(2, 2)) return false;
  return at.AtEnd();
}

std::string PlainScalarTag(std::string_view text) {
  if (IsNullWord(text)) return "!!null";
  if (BooleanWord(text)) return "!!bool";
  if (IsIntForm(text)) return "!!int";
  if (IsFloatForm(text)) return "!!float";
  if (IsTimestampForm(text)) return "!!timestamp";
  return "!!str";
}

}  // namespace settings::file
