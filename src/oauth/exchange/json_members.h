#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oauth::exchange {

enum class JsonKind { Null, Boolean, Number, String, Object, Array };

// "null", "boolean", "number", "string", "object" or "array".
const char* JsonKindName(JsonKind kind);

// One member of a JSON object, as far as a reader of its value needs it.
struct JsonValue {
  JsonKind kind = JsonKind::Null;
  // A string's value, or a number's text as sent.
  std::string text;
};

struct JsonMembers {
  JsonKind document = JsonKind::Object;  // the kind of the whole document
  std::map<std::string, JsonValue> members;  // the wanted ones that are present
};

// Reads a JSON document and, when it is an object, the top-level members of
// the wanted names (the last of a repeated name counts). Nothing else is
// kept, so no nesting depth builds up memory or recursion. Fails with the
// JSON reader's error for malformed JSON.
// A number too large for a double (a whole number of over 300 digits, or
// 1e400), however many there are, costs time linear in the document and
// reads as its text, except as the value of a wanted member when it is not
// a whole number: that fails with the reader's overflow error.
base::Result<JsonMembers> ReadJsonMembers(std::string_view json, const std::set<std::string>& wanted);

}  // namespace oauth::exchange
