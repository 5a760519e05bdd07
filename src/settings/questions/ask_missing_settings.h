#pragma once

#include "settings/questions/terminal.h"
#include "token/configuration.h"

namespace settings::questions {

// Asks on the terminal for every empty setting that may be asked for, in
// field order: credentials masked, the rest as text. An answer is stored as
// typed; a question that fails leaves the setting as it was.
void AskMissingSettings(token::Configuration& record, Terminal& terminal = ProcessTerminal());

}  // namespace settings::questions
