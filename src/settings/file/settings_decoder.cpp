#include "settings/file/settings_decoder.h"

#include <yaml.h>

#include <algorithm>
#include <bitset>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/escape.h"
#include "settings/file/scalar_forms.h"

namespace settings::file {
namespace {

using token::Configuration;

// Past this many collections inside one another, decoding stops. The YAML
// reader's work for each opening bracket grows with the depth, so deep
// nesting costs time by its square; no settings file needs more than a few
// levels.
constexpr size_t kDeepestNesting = 100;

// Past this many mappings and keys brought in by merges, decoding stops: a
// few hundred bytes of aliases of aliases can otherwise ask for billions.
constexpr size_t kMergeStepLimit = 10000;

// A node of the document. An alias is a pointer to the node its anchor
// names, so a merge can reach one mapping many times, or itself.
struct Node {
  enum class Kind { Scalar, Sequence, Mapping };
  Kind kind = Kind::Scalar;
  std::string tag;  // as written, with the "!!" handle expanded; empty when none was
  std::string text;  // scalar only
  bool plain = false;  // scalar only: written without quotes or block indicator
  size_t line = 0;  // 1-based line where the node, with its anchor and tag, begins
  std::vector<const Node*> children;  // sequence items; mapping keys and values in turn
};

// Owns a libyaml parser over the text.
class YamlParser {
 public:
  explicit YamlParser(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~YamlParser() { yaml_parser_delete(&parser_); }
  YamlParser(const YamlParser&) = delete;
  YamlParser& operator=(const YamlParser&) = delete;

  yaml_parser_t* get() { return &parser_; }

  base::Error SyntaxError() const {
    std::string problem = parser_.problem ? parser_.problem : "unknown error";
    const auto& mark = parser_.problem_mark;
    if (mark.line == 0 && mark.column == 0 && mark.index == 0 && parser_.context == nullptr) {
      return base::Error{"yaml: " + problem};
    }
    return base::Error{"yaml: line " + std::to_string(mark.line + 1) + ": " + problem};
  }

 private:
  yaml_parser_t parser_{};
};

// Owns one parsed event.
class YamlEvent {
 public:
  YamlEvent() = default;
  ~YamlEvent() {
    if (parsed_) yaml_event_delete(&event_);
  }
  YamlEvent(const YamlEvent&) = delete;
  YamlEvent& operator=(const YamlEvent&) = delete;

  bool Parse(YamlParser& parser) { return parsed_ = yaml_parser_parse(parser.get(), &event_) == 1; }
  const yaml_event_t& operator*() const { return event_; }
  const yaml_event_t* operator->() const { return &event_; }

 private:
  yaml_event_t event_{};
  bool parsed_ = false;
};

std::string AsText(const yaml_char_t* tag) { return tag ? reinterpret_cast<const char*>(tag) : ""; }

// The first document of the text as a graph of nodes; a null root when the
// text holds no document (nothing, or only comments).
class Document {
 public:
  base::MaybeError Compose(std::string_view text) {
    YamlParser parser(text);
    std::vector<Node*> open;  // collections whose end has not come yet
    std::map<std::string, const Node*> anchors;
    for (;;) {
      YamlEvent event;
      if (!event.Parse(parser)) return parser.SyntaxError();
      switch (event->type) {
        case YAML_STREAM_END_EVENT:
        case YAML_DOCUMENT_END_EVENT: return std::nullopt;
        case YAML_ALIAS_EVENT: {
          auto found = anchors.find(AsText(event->data.alias.anchor));
          if (found == anchors.end()) {
            return base::Error{"yaml: line " + std::to_string(event->start_mark.line + 1) +
                               ": found undefined alias"};
          }
          Attach(found->second, open);
          break;
        }
        case YAML_SCALAR_EVENT: {
          const auto& scalar = event->data.scalar;
          Node& node = Add(Node::Kind::Scalar, scalar.tag, *event, open);
          node.text.assign(reinterpret_cast<const char*>(scalar.value), scalar.length);
          node.plain = scalar.style == YAML_PLAIN_SCALAR_STYLE;
          if (scalar.anchor) anchors[AsText(scalar.anchor)] = &node;
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
          if (open.size() == kDeepestNesting) {
            return base::Error{"yaml: line " + std::to_string(event->start_mark.line + 1) +
                               ": collections nested more than " + std::to_string(kDeepestNesting) + " deep"};
          }
          bool sequence = event->type == YAML_SEQUENCE_START_EVENT;
          const yaml_char_t* tag = sequence ? event->data.sequence_start.tag : event->data.mapping_start.tag;
          const yaml_char_t* anchor =
              sequence ? event->data.sequence_start.anchor : event->data.mapping_start.anchor;
          Node& node = Add(sequence ? Node::Kind::Sequence : Node::Kind::Mapping, tag, *event, open);
          // Named at once, as libyaml's own loader does: an alias inside
          // the collection can refer to it.
          if (anchor) anchors[AsText(anchor)] = &node;
          open.push_back(&node);
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: open.pop_back(); break;
        default: break;
      }
    }
  }

  const Node* root() const { return root_; }

 private:
  Node& Add(Node::Kind kind, const yaml_char_t* tag, const yaml_event_t& event, std::vector<Node*>& open) {
    Node& node = nodes_.emplace_back();
    node.kind = kind;
    node.tag = AsText(tag);
    node.line = event.start_mark.line + 1;
    Attach(&node, open);
    return node;
  }

  void Attach(const Node* node, std::vector<Node*>& open) {
    if (open.empty()) {
      root_ = node;
    } else {
      open.back()->children.push_back(node);
    }
  }

  std::deque<Node> nodes_;  // a deque: nodes stay where they are as it grows
  const Node* root_ = nullptr;
};

constexpr std::string_view kStandardPrefix = "tag:yaml.org,2002:";

// The node's type in "!!" short form: the tag written on it, else what its
// kind and, for a plain scalar, its text make it. The non-specific tag "!"
// makes a scalar a string.
std::string Tag(const Node& node) {
  if (!node.tag.empty() && node.tag != "!") {
    if (node.tag.starts_with(kStandardPrefix)) return "!!" + node.tag.substr(kStandardPrefix.size());
    return node.tag;
  }
  if (node.kind == Node::Kind::Mapping) return "!!map";
  if (node.kind == Node::Kind::Sequence) return "!!seq";
  return node.plain && node.tag.empty() ? PlainScalarTag(node.text) : "!!str";
}

class Decoder {
 public:
  void Decode(const Node& root, Configuration& record) {
    if (root.kind == Node::Kind::Mapping) {
      FieldSet assigned;
      Mapping(root, record, FieldSet{}, assigned);
    } else if (root.kind == Node::Kind::Scalar && Tag(root) == "!!null") {
      record = Configuration{};  // a null document empties everything
    } else {
      TypeError(root, "token.Configuration");
    }
  }

  base::MaybeError Outcome() const {
    if (stopped_) return stopped_;
    if (errors_.empty()) return std::nullopt;
    std::string text = "yaml: unmarshal errors:";
    for (const auto& error : errors_) text += "\n  " + error;
    return base::Error{text};
  }

 private:
  using FieldSet = std::bitset<token::kConfigurationFields.size()>;

  // Applies the mapping's keys in document order. `shadowed` holds the
  // fields that win over this mapping's: keys of a mapping that merges this
  // one, and of an earlier mapping of the same merge list. A shadowed key
  // is not part of the merged result, so its value is neither applied nor
  // checked. `assigned` gathers the fields this mapping sets.
  void Mapping(const Node& mapping, Configuration& record, const FieldSet& shadowed, FieldSet& assigned) {
    merging_.push_back(&mapping);
    // A merge only brings in keys the mapping lacks, wherever "<<" stands.
    const FieldSet own = OwnFields(mapping);
    for (size_t i = 0; i + 1 < mapping.children.size() && !stopped_; i += 2) {
      if (merging_.size() > 1 && !Step()) break;
      const Node& key = *mapping.children[i];
      const Node& value = *mapping.children[i + 1];
      if (key.kind != Node::Kind::Scalar) continue;
      if (IsMergeKey(key)) {
        Merge(value, record, shadowed | own, assigned);
        continue;
      }
      auto f = FieldOf(key.text);
      if (!f) continue;
      assigned.set(*f);
      if (shadowed[*f]) continue;
      const auto& field = token::kConfigurationFields[*f];
      if (auto* text = std::get_if<token::TextField>(&field.member)) {
        if (auto decoded = TextValue(value)) record.*(*text) = std::move(*decoded);
      } else {
        CheckBoolean(value);
      }
    }
    merging_.pop_back();
  }

  // The field a settings key names, as its place in the field table.
  static std::optional<size_t> FieldOf(std::string_view key) {
    for (size_t f = 0; f < token::kConfigurationFields.size(); ++f) {
      if (token::kConfigurationFields[f].settings_key == key) return f;
    }
    return std::nullopt;
  }

  static bool IsMergeKey(const Node& key) { return key.text == "<<" && key.plain && key.tag.empty(); }

  // The fields whose keys the mapping itself holds, merges aside.
  static FieldSet OwnFields(const Node& mapping) {
    FieldSet own;
    for (size_t i = 0; i + 1 < mapping.children.size(); i += 2) {
      const Node& key = *mapping.children[i];
      if (key.kind != Node::Kind::Scalar || IsMergeKey(key)) continue;
      if (auto f = FieldOf(key.text)) own.set(*f);
    }
    return own;
  }

  // A merge list is applied in document order; an earlier mapping in it
  // wins over a later one.
  void Merge(const Node& value, Configuration& record, const FieldSet& shadowed, FieldSet& assigned) {
    if (value.kind == Node::Kind::Mapping) {
      MergeMapping(value, record, shadowed, assigned);
      return;
    }
    if (value.kind != Node::Kind::Sequence) {
      MergeError(value);
      return;
    }
    FieldSet taken;
    for (const Node* item : value.children) {
      // Every item counts, an empty mapping or a wrong one too: a long list
      // of them, merged again and again, would cost as much as keys.
      if (!Step()) return;
      if (item->kind != Node::Kind::Mapping) {
        MergeError(*item);
        continue;
      }
      FieldSet by_item;
      MergeMapping(*item, record, shadowed | taken, by_item);
      taken |= by_item;
    }
    assigned |= taken;
  }

  void MergeMapping(const Node& mapping, Configuration& record, const FieldSet& shadowed,
                    FieldSet& assigned) {
    // Each level of merges is a level of recursion here.
    if (merging_.size() > kDeepestNesting) {
      Stop("yaml: map merges nested more than " + std::to_string(kDeepestNesting) + " deep");
      return;
    }
    if (std::find(merging_.begin(), merging_.end(), &mapping) != merging_.end()) {
      errors_.push_back("line " + std::to_string(mapping.line) +
                        ": map merge refers to a mapping that is being merged");
      return;
    }
    Mapping(mapping, record, shadowed, assigned);
  }

  // Counts one mapping or key brought in by a merge; false once there have
  // been too many.
  bool Step() {
    if (++merge_steps_ > kMergeStepLimit) {
      Stop("yaml: map merges bring in more than " + std::to_string(kMergeStepLimit) + " mappings and keys");
    }
    return !stopped_;
  }

  void Stop(std::string reason) {
    if (!stopped_) stopped_ = base::Error{std::move(reason)};
  }

  void MergeError(const Node& value) {
    errors_.push_back("line " + std::to_string(value.line) +
                      ": map merge requires map or sequence of maps as the value");
  }

  // The new text of a text field, or nullopt after a type error.
  std::optional<std::string> TextValue(const Node& value) {
    if (value.kind != Node::Kind::Scalar) {
      TypeError(value, "string");
      return std::nullopt;
    }
    if (Tag(value) == "!!null") return std::string();
    return value.text;
  }

  // A boolean is only read, never applied; anything but a plain boolean
  // word or null (a quoted word, one tagged as something else) is an error.
  void CheckBoolean(const Node& value) {
    if (value.kind == Node::Kind::Scalar && value.plain) {
      std::string tag = Tag(value);
      if (tag == "!!bool" && BooleanWord(value.text)) return;
      if (tag == "!!null" && IsNullWord(value.text)) return;
    }
    TypeError(value, "bool");
  }

  void TypeError(const Node& value, const char* target) {
    std::string shown;
    if (value.kind == Node::Kind::Scalar) {
      std::string text = value.text;
      if (text.size() > 10) text = text.substr(0, 7) + "...";
      shown = " `" + console::EscapeControlBytes(text) + "`";  // one line of the list, whatever it holds
    }
    errors_.push_back("line " + std::to_string(value.line) + ": cannot unmarshal " + Tag(value) + shown +
                      " into " + target);
  }

  std::vector<std::string> errors_;
  std::vector<const Node*> merging_;  // the mappings being applied, the document's own first
  size_t merge_steps_ = 0;
  base::MaybeError stopped_;  // why decoding stopped short, if it did
};

}  // namespace

base::MaybeError DecodeSettings(std::string_view yaml, Configuration& record) {
  Document document;
  if (auto error = document.Compose(yaml)) return error;
  if (!document.root()) return std::nullopt;  // nothing but comments and blank lines
  Decoder decoder;
  decoder.Decode(*document.root(), record);
  return decoder.Outcome();
}

}  // namespace settings::file
