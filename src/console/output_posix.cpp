#include "console/output.h"

#include "base/file_descriptor.h"

namespace console {

int WriteOutput(int fd, std::string_view bytes) { return base::WriteAll(fd, bytes); }

}  // namespace console
