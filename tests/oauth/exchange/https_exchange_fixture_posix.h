#pragma once

// The https tests' fixture on POSIX systems: a test root, the one trusted
// root while a suite runs, and the certificates it signs
// (test_certificates_posix.h), made for each suite.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/environment_variable.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "support/test_certificates_posix.h"

namespace oauth::exchange {

using testing_support::kProxiedName;

class HttpsExchange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::MakeTestCertificates(dir_.emplace());
    cert_file_.emplace("SSL_CERT_FILE", *dir_ / "ca.crt");
    cert_dir_.emplace("SSL_CERT_DIR", *dir_ / "no-such-dir");
  }
  static void TearDownTestSuite() {
    cert_dir_.reset();
    cert_file_.reset();
    dir_.reset();
  }
  static testing_support::TlsFiles Files(const std::string& certificate) {
    return {*dir_ / certificate, *dir_ / "leaf.key"};
  }
  static inline std::optional<testing_support::TempDir> dir_;
  // The test root is the one trusted root.
  static inline std::optional<testing_support::EnvironmentVariable> cert_file_, cert_dir_;
};

}  // namespace oauth::exchange
