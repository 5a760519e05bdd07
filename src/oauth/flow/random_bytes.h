#pragma once

#include <cstddef>

namespace oauth::flow {

// Fills the buffer from the system's cryptographic random source; false
// when that source is unavailable.
bool FillRandomBytes(unsigned char* data, std::size_t size) noexcept;

}  // namespace oauth::flow
