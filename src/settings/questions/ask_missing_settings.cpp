/*
 * Fills the empty text fields of the record by asking for them one at a time, in the order of the
 * field table.
 */
#include "settings/questions/ask_missing_settings.h"

#include "settings/questions/prompt.h"

namespace settings::questions {

void AskMissingSettings(token::Configuration& record, Terminal& terminal) {
  using token::LoaderAttribute;
  for (const auto& field : token::kConfigurationFields) {
    if (field.attribute == LoaderAttribute::Never) continue;
    auto* text = std::get_if<token::TextField>(&field.member);
    // A value already in the record is kept and not asked for.
    if (!text || !(record.*(*text)).empty()) continue;
    std::string name(field.name);
    Question question;
    question.message = "Please type the value for the setting '" + name + "'";
    question.masked = field.attribute == LoaderAttribute::Secret;
    question.help = question.masked ? "The provided type of '" + name + "' should be a secret of string."
                                    : "The provided type of '" + name + "' should be string.";
    // Without an answer the field stays empty and the loop goes on to the next one.
    if (auto answer = Ask(terminal, question)) record.*(*text) = *answer;
  }
}

}  // namespace settings::questions
