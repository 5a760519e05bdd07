#include "console/logger.h"

namespace console {

std::tm LocalTime(std::time_t instant) {
  std::tm local{};
  localtime_s(&local, &instant);
  return local;
}

}  // namespace console
