/*
 * Decodes small YAML documents into a Configuration record with DecodeSettings and checks either
 * the record or the exact error text. The tables pair a document with its expected outcome, and
 * each case decodes into its own record from Start(), so no case sees what another left behind.
 * Long merge documents come from MergeChain and EmptyMerges, which are called with sizes on both
 * sides of a limit. The last test looks at the record after a failed decode, which the error table
 * leaves unexamined.
 */
#include "settings/file/settings_decoder.h"

#include <gtest/gtest.h>

namespace settings::file {
namespace {

using token::Configuration;

// A chain of merges: each mapping merges the one before, the first sets
// ClientID, the document merges the last.
std::string MergeChain(int mappings) {
  // The first mapping is the only one with a key of its own, so "chained" reaches ClientID only if
  // every link is followed down to a0. With mappings equal to 1 the loop adds nothing and the
  // document merges a0 directly.
  std::string yaml = "a0: &a0 {ClientID: chained}\n";
  for (int i = 1; i < mappings; ++i) {
    // An alias may only name an anchor that stands earlier in the text, so the links are written
    // in rising order. For i = 2 this gives "a2: &a2 {<<: *a1}".
    yaml += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " {<<: *a" + std::to_string(i - 1) + "}\n";
  }
  // This last merge counts towards the depth as well: MergeChain(100) has 99 links between
  // mappings plus this one, which makes 100 nested merges and is accepted, while MergeChain(101)
  // is refused.
  return yaml + "<<: *a" + std::to_string(mappings - 1) + "\n";
}

// A merge list of `count` empty mappings.
std::string EmptyMerges(int count) {
  // The first alias is written here without a comma, so the loop starts at 1 and the list holds
  // exactly count aliases; count must be at least 1. All of them name the same anchor, which shows
  // that the limit counts each use of a mapping and not each distinct mapping: 10000 uses pass and
  // 10001 fail.
  std::string yaml = "e: &e {}\n<<: [*e";
  for (int i = 1; i < count; ++i) yaml += ", *e";
  return yaml + "]\n";
}

// The record that each case decodes into. Its texts differ from those the cases write, so a field
// that was set and one that was left alone can be told apart. ToFile is true so that the case with
// "ToFile: off", which expects no change, would fail if the key were applied.
Configuration Start() {
  Configuration c = token::DefaultConfiguration();
  c.ClientID = "cli-id";
  c.Filepath = "./generatedKey";
  c.ToFile = true;
  return c;
}

// Covers documents that decode without error. Unknown keys are passed over whatever they hold,
// "clientid" included since case matters, so a mapping under "a" or "base" can serve purely as the
// target of an alias. ToConsole and ToFile are checked for type but leave the record as it was.
// Text fields keep a number or boolean as written, so 1e3 becomes "1e3", while a null gives an
// empty string. An empty document changes nothing, whereas "---" or "null" resets the whole
// record.
TEST(SettingsDecoder, AppliesKeysByTheirRules) {
  // Merges resolve from the outside in. In the case that merges [{AuthURL: first}, *a], AuthURL
  // comes from the first map; then *a supplies its own Scopes, "own"; the map nested inside a has
  // nothing left to give, because both its keys are already taken.
  struct Case {
    std::string yaml;
    std::function<void(Configuration&)> expect;  // changes from Start()
  };
  // clang-format off
  const Case cases[] = {
      {"", [](Configuration&) {}},
      {"# only a comment\n\n", [](Configuration&) {}},
      {"ClientID: abc\nClientSecret: 's p'\n",
       [](Configuration& c) { c.ClientID = "abc"; c.ClientSecret = "s p"; }},
      {"Scopes: 12\nAuthURL: yes\nTokenURL: 1e3\n",
       [](Configuration& c) { c.Scopes = "12"; c.AuthURL = "yes"; c.TokenURL = "1e3"; }},
      {"ClientID:\nScopes: ~\nFilepath: \"\"\n",
       [](Configuration& c) { c.ClientID = ""; c.Scopes = ""; c.Filepath = ""; }},
      {"ToConsole: true\nToFile: off\nclientid: x\nOther: [1]\n", [](Configuration&) {}},
      {"Filepath: a\nFilepath: b\n", [](Configuration& c) { c.Filepath = "b"; }},
      {"base: &b {Scopes: merged, Filepath: m}\n<<: *b\nFilepath: own\n",
       [](Configuration& c) { c.Scopes = "merged"; c.Filepath = "own"; }},
      {"a: &a {Scopes: first}\nb: &b {Scopes: second, Filepath: second}\n<<: [*a, *b]\n",
       [](Configuration& c) { c.Scopes = "first"; c.Filepath = "second"; }},  // the earlier map wins
      // A merge never overrides the mapping's own key, wherever "<<" stands.
      {"ClientID: own\n<<: {ClientID: m, Scopes: m}\n",
       [](Configuration& c) { c.ClientID = "own"; c.Scopes = "m"; }},
      {"Filepath: a\n<<: {Filepath: m}\nFilepath: b\n", [](Configuration& c) { c.Filepath = "b"; }},
      {"a: &a {Scopes: own, <<: {Scopes: inner, AuthURL: inner}}\n<<: [{AuthURL: first}, *a]\n",
       [](Configuration& c) { c.Scopes = "own"; c.AuthURL = "first"; }},
      // A merged key that the mapping's own key, or an earlier map of the
      // list, shadows is not part of the mapping: its value is not checked.
      {"<<: {ToFile: maybe}\nToFile: true\n", [](Configuration&) {}},
      {"<<: [{ToFile: true}, {ToFile: maybe}]\n", [](Configuration&) {}},
      {"ClientID: own\n<<: {ClientID: [m]}\n", [](Configuration& c) { c.ClientID = "own"; }},
      {"a: &a {ToConsole: 12, Scopes: [x], AuthURL: a}\n<<: {<<: *a, ToConsole: on, Scopes: s}\n",
       [](Configuration& c) { c.Scopes = "s"; c.AuthURL = "a"; }},
      {"X: " + std::string(99, '[') + std::string(99, ']') + "\n", [](Configuration&) {}},
      {MergeChain(100), [](Configuration& c) { c.ClientID = "chained"; }},
      {EmptyMerges(10000), [](Configuration&) {}},
      {"Scopes: !!str ~\nAuthURL: !!str null\nTokenURL: ! ~\nFilepath: !!null ~\n",
       [](Configuration& c) { c.Scopes = "~"; c.AuthURL = "null"; c.TokenURL = "~"; c.Filepath = ""; }},
      {"ToConsole: !!bool yes\nToFile: !!null\n", [](Configuration&) {}},
      // Long plain scalars that look like numbers or timestamps stay text.
      {"Scopes: " + std::string(200000, '1') + "\nAuthURL: 2024-01-01T" + std::string(200000, '9') + "\n",
       [](Configuration& c) {
         // The full length is compared, so a value cut short or turned into a number on the way
         // would fail here.
         c.Scopes = std::string(200000, '1');
         c.AuthURL = "2024-01-01T" + std::string(200000, '9');
       }},
      {"---\n", [](Configuration& c) { c = Configuration{}; }},
      {"null\n", [](Configuration& c) { c = Configuration{}; }},
  };
  // clang-format on
  for (const auto& c : cases) {
    Configuration record = Start();
    auto error = DecodeSettings(c.yaml, record);
    // The streamed message is evaluated only when the expectation fails, that is, when there is an
    // error; otherwise error->text would read an empty optional.
    EXPECT_FALSE(error) << c.yaml << ": " << error->text;
    // Starting again from Start() makes the comparison cover the fields the case does not mention,
    // so an unwanted change to one of them fails too.
    Configuration expected = Start();
    c.expect(expected);
    EXPECT_EQ(record, expected) << c.yaml;
  }
}

// Errors come in two shapes. Type errors are gathered over the whole document and listed under one
// heading, each with the line of the value itself, even when that value arrives through a merge
// further down. Syntax errors and exceeded limits are reported singly, without the heading.
TEST(SettingsDecoder, ReportsTypeAndSyntaxErrorsExactly) {
  struct Case {
    std::string yaml;
    std::string error;
  };
  // A long value is cut to seven characters and "...": the eleven digits 12345678901 show as
  // 1234567..., while the nine characters of "just text" show whole. The cut comes before control
  // characters are written out, so an escape character counts as one of the seven although it
  // shows as four. For nesting, the document's own mapping is the first level: 99 brackets under X
  // reach the allowed 100, and 100 brackets go past it.
  const Case cases[] = {
      {"ClientID: [a, b]\nToFile: maybe\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string\n"
       "  line 2: cannot unmarshal !!str `maybe` into bool"},
      {"ToConsole: 12345678901\nToFile: \"true\"\nScopes: {a: 1}\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `1234567...` into bool\n"
       "  line 2: cannot unmarshal !!str `true` into bool\n"
       "  line 3: cannot unmarshal !!map into string"},
      {"- a\n- b\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into token.Configuration"},
      {"just text\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `just text` into token.Configuration"},
      {"ToConsole: !!str yes\nToFile: !!bool maybe\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `yes` into bool\n"
       "  line 2: cannot unmarshal !!bool `maybe` into bool"},
      {"a: &a {ToFile: x1}\nb: &b {ToConsole: x2}\n<<: [*a, *b, [3]]\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `x1` into bool\n"
       "  line 2: cannot unmarshal !!str `x2` into bool\n"
       "  line 3: map merge requires map or sequence of maps as the value"},
      // The value shown is one line without control characters, whatever it holds.
      {"ToFile: \"\\e]0;TITLE\\a\\e[2J\"\nToConsole: \"a\\nb\"\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `\\x1b]0;TIT...` into bool\n"
       "  line 2: cannot unmarshal !!str `a\\x0ab` into bool"},
      {"<<: &a {ClientID: x, <<: *a}\n",
       "yaml: unmarshal errors:\n  line 1: map merge refers to a mapping that is being merged"},
      {// aliases of aliases: 10^8 merges asked for by under 600 bytes
       "a0: &a0 {ClientID: x, ClientSecret: y}\n"
       "a1: &a1 {<<: [*a0, *a0, *a0, *a0, *a0, *a0, *a0, *a0, *a0, *a0]}\n"
       "a2: &a2 {<<: [*a1, *a1, *a1, *a1, *a1, *a1, *a1, *a1, *a1, *a1]}\n"
       "a3: &a3 {<<: [*a2, *a2, *a2, *a2, *a2, *a2, *a2, *a2, *a2, *a2]}\n"
       "a4: &a4 {<<: [*a3, *a3, *a3, *a3, *a3, *a3, *a3, *a3, *a3, *a3]}\n"
       "a5: &a5 {<<: [*a4, *a4, *a4, *a4, *a4, *a4, *a4, *a4, *a4, *a4]}\n"
       "a6: &a6 {<<: [*a5, *a5, *a5, *a5, *a5, *a5, *a5, *a5, *a5, *a5]}\n"
       "a7: &a7 {<<: [*a6, *a6, *a6, *a6, *a6, *a6, *a6, *a6, *a6, *a6]}\n"
       "a8: &a8 {<<: [*a7, *a7, *a7, *a7, *a7, *a7, *a7, *a7, *a7, *a7]}\n"
       "<<: *a8\n",
       "yaml: map merges bring in more than 10000 mappings and keys"},
      {EmptyMerges(10001), "yaml: map merges bring in more than 10000 mappings and keys"},
      {MergeChain(101), "yaml: map merges nested more than 100 deep"},
      // A merged value that nothing shadows is checked; a key given twice in
      // the mapping itself is applied, and checked, twice.
      {"<<: {ToFile: maybe}\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `maybe` into bool"},
      {"<<: [{ToFile: maybe}, {ToFile: true}]\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `maybe` into bool"},
      {"ToFile: true\n<<: {ClientID: [m], ToFile: maybe}\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into string"},
      {"ToFile: maybe\nToFile: true\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `maybe` into bool"},
      // A timestamp is a whole scalar in one of the timestamp forms.
      {"ToFile: 2024-01-02 garbage\nToConsole: 2024-01-02T\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `2024-01...` into bool\n"
       "  line 2: cannot unmarshal !!str `2024-01...` into bool"},
      {"ToFile: 2024-1-2\nToConsole: 2001-12-14 21:59:43.10 -5\nToFile: 2001-12-14t21:59:43.10-05:00\n"
       "ToConsole: 2001-12-15T02:59:43.1Z\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!timestamp `2024-1-2` into bool\n"
       "  line 2: cannot unmarshal !!timestamp `2001-12...` into bool\n"
       "  line 3: cannot unmarshal !!timestamp `2001-12...` into bool\n"
       "  line 4: cannot unmarshal !!timestamp `2001-12...` into bool"},
      {"ToFile: 2024-01-02" + std::string(200000, '9') + "\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `2024-01...` into bool"},
      // Deep nesting is refused early: the reader's work grows with its square.
      {"X: " + std::string(100, '[') + std::string(100, ']') + "\n",
       "yaml: line 1: collections nested more than 100 deep"},
      {"X: " + std::string(100000, '['), "yaml: line 1: collections nested more than 100 deep"},
      {"X:\n" + std::string(100000, ' ') + "- " + std::string(100000, '{'),
       "yaml: line 2: collections nested more than 100 deep"},
      {"a: 1\nClientID: *nowhere\n", "yaml: line 2: found undefined alias"},
      {"ClientID: a: b\n", "yaml: line 1: mapping values are not allowed in this context"},
  };
  for (const auto& c : cases) {
    Configuration record = Start();
    auto error = DecodeSettings(c.yaml, record);
    // A fatal assertion is needed because the next line dereferences error. It also ends the test,
    // so the cases after a failing one do not run.
    ASSERT_TRUE(error) << c.yaml;
    EXPECT_EQ(error->text, c.error);
  }
}

// A plain scalar's type is the YAML 1.1 form its whole text has; it shows in
// a type error. A document that is null as a whole empties the record.
TEST(SettingsDecoder, TypesPlainScalarsByTheirYaml11Form) {
  // The forms are narrow, and what just misses one is text. A leading 0 means octal, so 017 is an
  // integer but 09 is not. In base 60 the parts after the first stay below 60 and the first does
  // not start with 0, so 1:20 is an integer while 1:60 and 0:30 are text.
  struct Case {
    // Forms the whole document once a newline is added. A colon without a space after it does not
    // make a key, so "1:20" is still one scalar.
    std::string scalar;
    std::string tag;
  };
  // clang-format off
  const Case cases[] = {
      {"~", "!!null"}, {"null", "!!null"}, {"Null", "!!null"}, {"NULL", "!!null"}, {"nULL", "!!str"},
      {"y", "!!bool"}, {"Y", "!!bool"}, {"yes", "!!bool"}, {"No", "!!bool"}, {"TRUE", "!!bool"},
      {"off", "!!bool"}, {"On", "!!bool"}, {"yES", "!!str"}, {"t", "!!str"},
      // integers: decimal, binary, octal, hexadecimal, base 60
      {"0", "!!int"}, {"-0", "!!int"}, {"+12", "!!int"}, {"1_000", "!!int"}, {"12345678901", "!!int"},
      {"0b1010_0111", "!!int"}, {"-0b1", "!!int"}, {"0b", "!!str"}, {"0b12", "!!str"},
      {"017", "!!int"}, {"0_7", "!!int"}, {"09", "!!str"}, {"0o17", "!!str"},
      {"0x1F", "!!int"}, {"0x_0A_74_AE", "!!int"}, {"-0xff", "!!int"}, {"0x", "!!str"}, {"0X1F", "!!str"},
      {"1:20", "!!int"}, {"190:20:30", "!!int"}, {"-1:5:09", "!!int"}, {"1_0:20", "!!int"},
      {"1:60", "!!str"}, {"1:200", "!!str"}, {"0:30", "!!str"}, {"1::20", "!!str"},
      {std::string(200000, '1'), "!!int"},
      // floating-point numbers
      {"1.5", "!!float"}, {"-.5", "!!float"}, {"1.", "!!float"}, {"1_000.5_5", "!!float"},
      {"6.8523015e+5", "!!float"}, {"685.230_15e+03", "!!float"}, {"1e3", "!!float"}, {"-1E-3", "!!float"},
      {"190:20:30.15", "!!float"}, {"1:20.", "!!float"}, {"1:20:30e5", "!!str"},
      {".inf", "!!float"}, {"+.inf", "!!float"}, {"-.Inf", "!!float"}, {".INF", "!!float"},
      {".nan", "!!float"}, {".NaN", "!!float"}, {".NAN", "!!float"}, {"-.nan", "!!str"}, {".nAn", "!!str"},
      {"1.5e", "!!str"}, {"1e", "!!str"}, {".infinity", "!!str"}, {"_1.5", "!!str"}, {"1.5.5", "!!str"},
      // timestamps: a date alone, or with a time of day, a fraction and a zone
      {"2001-12-14", "!!timestamp"}, {"2024-1-2", "!!timestamp"},
      {"2001-12-14t21:59:43.10-05:00", "!!timestamp"},
      {"2001-12-14T21:59:43Z", "!!timestamp"}, {"2001-12-14 21:59:43.10 -5", "!!timestamp"},
      {"2001-12-15 2:59:43.", "!!timestamp"}, {"2001-12-14  21:59:43 +05:30", "!!timestamp"},
      {"2001-12-14T21:59", "!!str"}, {"20011-12-14", "!!str"}, {"2001-123-14", "!!str"},
      {"2001-12-14Z", "!!str"}, {"2001-12-14T21:59:43 +005", "!!str"}, {"2001-12-14T21:59:43+05:3", "!!str"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // One scalar has 200,000 digits, which would flood a failure message; substr leaves shorter
    // ones whole.
    std::string label = c.scalar.substr(0, 40);
    Configuration record = Start();
    auto error = DecodeSettings(c.scalar + "\n", record);
    // Null is the one form that fits a record, so it gives no error to read a tag from. The
    // emptied record is the evidence instead, and it shows because Start() filled some fields.
    if (c.tag == "!!null") {
      EXPECT_FALSE(error) << label;
      EXPECT_EQ(record, Configuration{}) << label;
      continue;
    }
    ASSERT_TRUE(error) << label;
    // The text stops at the quote that opens the value, so the tag must match completely while the
    // value, which may be cut, is left out of the comparison.
    std::string start = "yaml: unmarshal errors:\n  line 1: cannot unmarshal " + c.tag + " `";
    EXPECT_TRUE(error->text.starts_with(start)) << label << ": " << error->text;
  }
}

// An error does not mean that the record is untouched. The bad key stands first, so Filepath can
// only be set if decoding went on after it, and ClientID keeps its earlier value because a list
// cannot become a string. A caller that needs all or nothing must decode into a copy.
TEST(SettingsDecoder, KeepsApplyingKeysAfterATypeError) {
  Configuration record = Start();
  auto error = DecodeSettings("ClientID: [x]\nFilepath: out.key\n", record);
  ASSERT_TRUE(error);
  EXPECT_EQ(record.Filepath, "out.key");
  EXPECT_EQ(record.ClientID, "cli-id");
}

}  // namespace
}  // namespace settings::file
