#pragma once

#include <string>

#include "support/process.h"

namespace testing_support {

// A name that nothing resolves but a test's proxy (TinyProxy's local names).
inline constexpr char kProxiedName[] = "bq-authkey-token.invalid";

// Makes a test root and certificates it signs in the folder, with the
// openssl command, all for the one key leaf.key: ca.crt (the root),
// ip.crt (127.0.0.1), name.crt (localhost), other.crt (other.example),
// proxied.crt (kProxiedName and 127.0.0.1), cn-only.crt (localhost in the common name
// alone); and self.crt, signed by itself. A failed command fails the test.
void MakeTestCertificates(const TempDir& d);

}  // namespace testing_support
