#include "base/message_language.h"

namespace base {

// No setlocale: strerror and the libraries speak the C locale's English.
bool SystemMessagesAreEnglish() { return true; }

}  // namespace base
