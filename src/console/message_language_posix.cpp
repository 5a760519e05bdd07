#include "console/message_language.h"

namespace console {

// No setlocale: strerror and the libraries speak the C locale's English.
bool SystemMessagesAreEnglish() { return true; }

}  // namespace console
