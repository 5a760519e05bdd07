#include "base/error.h"

#include <cctype>
#include <cstring>

#include "base/message_language.h"

namespace base {

std::string ContinuingSentence(std::string message) {
  return ContinuingSentence(std::move(message), SystemMessagesAreEnglish());
}

std::string ContinuingSentence(std::string message, bool english) {
  // Other languages have their own rules: German capitalises nouns.
  if (!english) return message;
  // Only a capitalised word: acronyms such as "SSL" stay as they are.
  if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) &&
      std::islower(static_cast<unsigned char>(message[1]))) {
    message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  }
  return message;
}

std::string SystemReason(int errnum) { return ContinuingSentence(std::strerror(errnum)); }

}  // namespace base
