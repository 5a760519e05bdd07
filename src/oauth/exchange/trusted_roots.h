#pragma once

#include <functional>
#include <string>

namespace oauth::exchange {

// Where the trusted root certificates are read from: a bundle file, a folder
// of hashed certificates, or both; empty means none.
struct TrustedRoots {
  std::string file;
  std::string folder;
  bool operator==(const TrustedRoots&) const = default;
};

// Picks the trusted roots, the first that applies:
//   1. SSL_CERT_FILE and SSL_CERT_DIR, when either is set;
//   2. OpenSSL's own default bundle or folder, when one exists;
//   3. the first well-known bundle of the major distributions that exists.
// A statically linked OpenSSL carries the build machine's default, which
// other distributions keep elsewhere: hence step 3.
// `environment` reads a variable (nullptr when unset); `exists` tests a path.
TrustedRoots ChooseTrustedRoots(const std::function<const char*(const char*)>& environment,
                                const std::function<bool(const std::string&)>& exists,
                                const std::string& default_file, const std::string& default_folder);

// The choice for this machine and process.
TrustedRoots SystemTrustedRoots();

}  // namespace oauth::exchange
