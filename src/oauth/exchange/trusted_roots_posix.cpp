#include "oauth/exchange/trusted_roots.h"

#include <openssl/x509.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>

namespace oauth::exchange {
namespace {

// Debian, Ubuntu and Arch; Fedora and RHEL (two forms); openSUSE; Alpine.
constexpr std::array<const char*, 6> kWellKnownBundles = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
    "/etc/ca-certificates/extracted/tls-ca-bundle.pem",
};

}  // namespace

TrustedRoots ChooseTrustedRoots(const std::function<const char*(const char*)>& environment,
                                const std::function<bool(const std::string&)>& exists,
                                const std::string& default_file, const std::string& default_folder) {
  const char* file = environment("SSL_CERT_FILE");
  const char* folder = environment("SSL_CERT_DIR");
  if ((file && *file) || (folder && *folder)) return {file ? file : "", folder ? folder : ""};

  TrustedRoots defaults{exists(default_file) ? default_file : "",
                        exists(default_folder) ? default_folder : ""};
  if (!defaults.file.empty() || !defaults.folder.empty()) return defaults;

  for (const char* bundle : kWellKnownBundles) {
    if (exists(bundle)) return {bundle, ""};
  }
  return {};
}

TrustedRoots SystemTrustedRoots() {
  auto exists = [](const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
  };
  return ChooseTrustedRoots([](const char* name) { return std::getenv(name); }, exists,
                            X509_get_default_cert_file(), X509_get_default_cert_dir());
}

}  // namespace oauth::exchange
