#include "base/message_language.h"

#include <windows.h>

namespace base {

// The system's messages come in the display language (Winsock's through
// Boost, WinHTTP's); it is read each time, as it is per thread.
bool SystemMessagesAreEnglish() { return PRIMARYLANGID(GetThreadUILanguage()) == LANG_ENGLISH; }

}  // namespace base
