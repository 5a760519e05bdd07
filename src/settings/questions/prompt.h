#pragma once

#include <optional>
#include <string>

#include "settings/questions/question.h"
#include "settings/questions/terminal.h"

namespace settings::questions {

// Asks on the terminal; the answer as typed, or nullopt after Ctrl-C or
// when the console cannot be read.
std::optional<std::string> Ask(Terminal& terminal, const Question& question);

}  // namespace settings::questions
