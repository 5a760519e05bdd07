#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace oauth::flow {

using Sha256Digest = std::array<unsigned char, 32>;

// The SHA-256 digest of the bytes, from the platform's cryptography (OpenSSL
// on POSIX, the system's CNG on Windows); none when that fails.
std::optional<Sha256Digest> Sha256(std::string_view bytes);

}  // namespace oauth::flow
