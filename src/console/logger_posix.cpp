#include "console/logger.h"

namespace console {

std::tm LocalTime(std::time_t instant) {
  std::tm local{};
  localtime_r(&instant, &local);
  return local;
}

}  // namespace console
