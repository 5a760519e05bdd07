/*
 * Checks the order in which ChooseTrustedRoots picks a certificate file or folder, on made-up
 * machines instead of the real one. ChooseOn hands it two lookups, one for environment variables
 * and one for existing paths, plus fixed library defaults, so the results do not depend on where
 * the tests run.
 */
#include "oauth/exchange/trusted_roots.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace oauth::exchange {
namespace {

struct Machine {
  std::map<std::string, std::string> environment;
  std::set<std::string> paths;
};

TrustedRoots ChooseOn(const Machine& machine) {
  return ChooseTrustedRoots(
      [&](const char* name) -> const char* {
        // The pointer refers to text inside the machine's map, so the machine must stay unchanged
        // while the choice is made.
        auto it = machine.environment.find(name);
        return it == machine.environment.end() ? nullptr : it->second.c_str();
      },
      [&](const std::string& path) { return machine.paths.count(path) > 0; }, "/usr/lib/ssl/cert.pem",
      "/usr/lib/ssl/certs");
}

TEST(TrustedRoots, ChoosesTheFirstThatApplies) {
  struct Case {
    const char* what;
    Machine machine;
    TrustedRoots expected;
  };
  // An expected value is the file, then the folder. A variable is believed without a look at the
  // disk, while other locations must exist: in the Debian case both listed files do, and the
  // earlier candidate wins over /etc/ssl/cert.pem.
  const Case cases[] = {
      {"environment file, even when missing",
       {{{"SSL_CERT_FILE", "/my/ca.pem"}}, {"/usr/lib/ssl/certs"}},
       {"/my/ca.pem", ""}},
      {"environment folder", {{{"SSL_CERT_DIR", "/my/certs"}}, {}}, {"", "/my/certs"}},
      {"empty variables count as unset",
       {{{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}}, {"/usr/lib/ssl/certs"}},
       {"", "/usr/lib/ssl/certs"}},
      {"the library's default folder",
       {{}, {"/usr/lib/ssl/certs", "/etc/ssl/cert.pem"}},
       {"", "/usr/lib/ssl/certs"}},
      {"the library's default file and folder",
       {{}, {"/usr/lib/ssl/cert.pem", "/usr/lib/ssl/certs"}},
       {"/usr/lib/ssl/cert.pem", "/usr/lib/ssl/certs"}},
      {"Debian, Ubuntu, Arch",
       {{}, {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/cert.pem"}},
       {"/etc/ssl/certs/ca-certificates.crt", ""}},
      {"Fedora, RHEL", {{}, {"/etc/pki/tls/certs/ca-bundle.crt"}}, {"/etc/pki/tls/certs/ca-bundle.crt", ""}},
      {"openSUSE", {{}, {"/etc/ssl/ca-bundle.pem"}}, {"/etc/ssl/ca-bundle.pem", ""}},
      {"Alpine", {{}, {"/etc/ssl/cert.pem"}}, {"/etc/ssl/cert.pem", ""}},
      {"nothing at all", {{}, {}}, {"", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseOn(c.machine), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace oauth::exchange
