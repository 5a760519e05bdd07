/*
 * Reads YAML text into the fields of a Configuration that the caller passes in. libyaml first
 * loads the text as a tree of nodes; a Decoder then walks the root mapping, follows merge keys and
 * matches key names against token::kConfigurationFields. Text values are stored, while boolean
 * ones are checked and dropped. Values of the wrong type do not stop the walk: their messages are
 * gathered and returned together as one error.
 */
#include "settings/settings_decoder.h"

#include <yaml.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace settings {
namespace {

using token::Configuration;

// Owns a libyaml parser and the document it loaded.
class YamlDocument {
 public:
  // Loads the first document of the stream. The text is parsed here in full, so the nodes do not
  // depend on it afterwards.
  explicit YamlDocument(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    loaded_ = yaml_parser_load(&parser_, &document_) == 1;
  }
  ~YamlDocument() {
    // After a failed load libyaml has already released the partial document.
    if (loaded_) yaml_document_delete(&document_);
    yaml_parser_delete(&parser_);
  }
  // Both libyaml structs own heap memory, which a copy would free a second time.
  YamlDocument(const YamlDocument&) = delete;
  YamlDocument& operator=(const YamlDocument&) = delete;

  bool loaded() const { return loaded_; }
  const yaml_parser_t& parser() const { return parser_; }
  // Null when the stream holds no document. Nodes belong to document_ and die with it.
  yaml_node_t* Root() { return yaml_document_get_root_node(&document_); }
  yaml_node_t* Node(int id) { return yaml_document_get_node(&document_, id); }

 private:
  yaml_parser_t parser_{};
  yaml_document_t document_{};
  bool loaded_ = false;
};

constexpr std::string_view kStandardPrefix = "tag:yaml.org,2002:";

// For scalar nodes only, since data is a union. The view lives as long as the document.
std::string_view ScalarText(const yaml_node_t* node) {
  return {reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length};
}

bool IsPlain(const yaml_node_t* node) { return node->data.scalar.style == YAML_PLAIN_SCALAR_STYLE; }

// Empty text counts as null because "key:" with nothing behind it arrives as an empty plain
// scalar.
bool IsNullWord(std::string_view text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::optional<bool> BooleanWord(std::string_view text) {
  static constexpr std::array<std::string_view, 11> kTrue{"y", "Y", "yes", "Yes", "YES", "true",
                                                          "True", "TRUE", "on", "On", "ON"};
  static constexpr std::array<std::string_view, 11> kFalse{"n", "N", "no", "No", "NO", "false",
                                                           "False", "FALSE", "off", "Off", "OFF"};
  if (std::find(kTrue.begin(), kTrue.end(), text) != kTrue.end()) return true;
  if (std::find(kFalse.begin(), kFalse.end(), text) != kFalse.end()) return false;
  return std::nullopt;
}

// The YAML 1.1 type of a plain scalar, in "!!" short form.
std::string ResolvePlain(std::string_view text) {
  // Each pattern must match the whole text. "0x1F" and the base-60 "1:30" are integers, but "08"
  // is not, as 8 is no octal digit; it fits no other pattern either and ends as "!!str".
  static const std::regex kInt(
      R"([-+]?(0|[1-9][0-9_]*|0b[01_]+|0x[0-9a-fA-F_]+|0[0-7_]+|[1-9][0-9_]*(:[0-5]?[0-9])+))");
  static const std::regex kFloat(
      R"([-+]?([0-9][0-9_]*)?\.[0-9_]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+|[-+]?\.(inf|Inf|INF)|\.(nan|NaN|NAN))");
  static const std::regex kTimestamp(R"([0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt ].*)?)");
  if (IsNullWord(text)) return "!!null";
  // Tests whether there is an answer, not which one: "no" is a boolean as well.
  if (BooleanWord(text)) return "!!bool";
  std::string s(text);
  if (std::regex_match(s, kInt)) return "!!int";
  if (std::regex_match(s, kFloat)) return "!!float";
  if (std::regex_match(s, kTimestamp)) return "!!timestamp";
  return "!!str";
}

std::string Tag(const yaml_node_t* node) {
  std::string tag = node->tag ? reinterpret_cast<const char*>(node->tag) : "";
  // libyaml fills in these default tags on untagged nodes, so they count as no tag. A plain 12 is
  // then resolved to "!!int", while a quoted "12" stays "!!str".
  bool default_tag = tag.empty() || tag == YAML_DEFAULT_SCALAR_TAG ||
                     tag == YAML_DEFAULT_SEQUENCE_TAG || tag == YAML_DEFAULT_MAPPING_TAG;
  if (node->type == YAML_SCALAR_NODE && default_tag && IsPlain(node)) return ResolvePlain(ScalarText(node));
  if (default_tag) {
    if (node->type == YAML_MAPPING_NODE) return "!!map";
    if (node->type == YAML_SEQUENCE_NODE) return "!!seq";
    return "!!str";
  }
  if (tag.starts_with(kStandardPrefix)) return "!!" + tag.substr(kStandardPrefix.size());
  return tag;
}

// Walks one document, which must outlive it, and collects errors across all nested calls.
class Decoder {
 public:
  explicit Decoder(YamlDocument& document) : document_(document) {}

  void Document(yaml_node_t* root, Configuration& record) {
    if (root->type == YAML_MAPPING_NODE) {
      Mapping(root, record);
    } else if (root->type == YAML_SCALAR_NODE && IsPlain(root) && IsNullWord(ScalarText(root))) {
      record = Configuration{};  // a null document empties everything
    } else {
      TypeError(root, "token.Configuration");
    }
  }

  const std::vector<std::string>& errors() const { return errors_; }

 private:
  // Fields whose keys do not occur keep their values, and unknown keys are passed over. Pairs are
  // applied in the order of the text, so of two equal keys the later one stays.
  void Mapping(yaml_node_t* mapping, Configuration& record) {
    for (auto* pair = mapping->data.mapping.pairs.start; pair < mapping->data.mapping.pairs.top; ++pair) {
      yaml_node_t* key = document_.Node(pair->key);
      yaml_node_t* value = document_.Node(pair->value);
      if (!key || !value || key->type != YAML_SCALAR_NODE) continue;
      std::string_view name = ScalarText(key);
      // A quoted "<<" is an ordinary key.
      if (name == "<<" && IsPlain(key)) {
        Merge(value, record);
        continue;
      }
      for (const auto& field : token::kConfigurationFields) {
        if (field.settings_key != name) continue;
        if (auto* text = std::get_if<token::TextField>(&field.member)) {
          Text(value, record.*(*text));
        } else {
          Boolean(value);
        }
      }
    }
  }

  void Merge(yaml_node_t* value, Configuration& record) {
    if (value->type == YAML_MAPPING_NODE) {
      Mapping(value, record);
      return;
    }
    if (value->type == YAML_SEQUENCE_NODE) {
      // Earlier mappings in the list win, so they are applied last.
      auto& items = value->data.sequence.items;
      // top points one past the last item, hence item - 1; an empty list runs no step.
      for (auto* item = items.top; item > items.start; --item) {
        yaml_node_t* merged = document_.Node(*(item - 1));
        if (merged && merged->type == YAML_MAPPING_NODE) {
          Mapping(merged, record);
        } else if (merged) {
          // Marks count lines from 0. An alias leads to the anchored node itself, so the line
          // named is the one where that node stands.
          errors_.push_back("line " + std::to_string(merged->start_mark.line + 1) +
                            ": map merge requires map or sequence of maps as the value");
        }
      }
      return;
    }
    errors_.push_back("line " + std::to_string(value->start_mark.line + 1) +
                      ": map merge requires map or sequence of maps as the value");
  }

  void Text(yaml_node_t* value, std::string& field) {
    if (value->type != YAML_SCALAR_NODE) return TypeError(value, "string");
    // Null empties the field instead of leaving it as it was. Other scalars are stored as written,
    // without conversion: 0123 stays "0123", and a quoted "null" is kept as text.
    if (IsPlain(value) && Tag(value) == "!!null") {
      field.clear();
    } else {
      field = std::string(ScalarText(value));
    }
  }

  // Has no field to fill. A quoted "true" is an error, because quoting makes it a string.
  void Boolean(yaml_node_t* value) {
    if (value->type == YAML_SCALAR_NODE && IsPlain(value)) {
      std::string tag = Tag(value);
      if (tag == "!!bool" || tag == "!!null") return;  // read, and left without effect
    }
    TypeError(value, "bool");
  }

  void TypeError(yaml_node_t* value, const char* target) {
    std::string shown;
    if (value->type == YAML_SCALAR_NODE) {
      std::string text(ScalarText(value));
      // Eleven bytes or more are cut to seven and dots: `maybe-later` is shown as `maybe-l...`,
      // while a value of ten is shown whole.
      if (text.size() > 10) text = text.substr(0, 7) + "...";
      shown = " `" + text + "`";
    }
    errors_.push_back("line " + std::to_string(value->start_mark.line + 1) + ": cannot unmarshal " +
                      Tag(value) + shown + " into " + target);
  }

  YamlDocument& document_;
  std::vector<std::string> errors_;
};

}  // namespace

// A syntax error leaves the record untouched, since decoding has not begun. After type errors the
// fields that could be read have already been changed.
console::MaybeError DecodeSettings(std::string_view yaml, Configuration& record) {
  YamlDocument document(yaml);
  if (!document.loaded()) {
    const auto& parser = document.parser();
    std::string problem = parser.problem ? parser.problem : "unknown error";
    // A mark of all zeros without context is taken to mean that libyaml recorded no position, as
    // happens with invalid UTF-8 input, so no line is named.
    if (parser.problem_mark.line == 0 && parser.problem_mark.column == 0 && parser.problem_mark.index == 0 &&
        parser.context == nullptr) {
      return console::Error{"yaml: " + problem};
    }
    return console::Error{"yaml: line " + std::to_string(parser.problem_mark.line + 1) + ": " + problem};
  }
  yaml_node_t* root = document.Root();
  if (!root) return std::nullopt;  // nothing but comments and blank lines
  Decoder decoder(document);
  decoder.Document(root, record);
  if (decoder.errors().empty()) return std::nullopt;
  std::string text = "yaml: unmarshal errors:";
  for (const auto& error : decoder.errors()) text += "\n  " + error;
  return console::Error{text};
}

}  // namespace settings
