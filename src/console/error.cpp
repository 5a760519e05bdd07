#include "console/error.h"

#include <cctype>
#include <cstring>

namespace console {

std::string SystemReason(int errnum) {
  std::string reason = std::strerror(errnum);
  // strerror capitalises the first word; our messages continue a sentence.
  if (reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[0])) &&
      std::islower(static_cast<unsigned char>(reason[1]))) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

}  // namespace console
