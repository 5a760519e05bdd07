/*
 * Writes small extension files, then runs a fixed list of openssl commands that build a test root,
 * one leaf key and certificates that differ in the names they carry. Later commands read the keys
 * and requests made by earlier ones, so the order of the list matters.
 */
#include "support/test_certificates_posix.h"

#include <gtest/gtest.h>

#include <vector>

namespace testing_support {

// A failed assertion returns from this function only; the calling test goes on unless it checks
// for the failure itself.
void MakeTestCertificates(const TempDir& d) {
  // The names come from these files and not from the request: ip.crt and other.crt are both made
  // from leaf.csr and differ only by their -extfile.
  WriteFile(d / "ip.ext", "subjectAltName=IP:127.0.0.1\n");
  WriteFile(d / "other.ext", "subjectAltName=DNS:other.example\n");
  WriteFile(d / "name.ext", "subjectAltName=DNS:localhost\n");
  WriteFile(d / "proxied.ext", "subjectAltName=DNS:" + std::string(kProxiedName) + ",IP:127.0.0.1\n");
  const std::vector<std::vector<std::string>> commands = {
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       d / "ca.key", "-out", d / "ca.crt", "-subj", "/CN=bq-authkey test CA", "-days", "2"},
      {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       d / "leaf.key", "-out", d / "leaf.csr", "-subj", "/CN=127.0.0.1"},
      {"x509", "-req", "-in", d / "leaf.csr", "-CA", d / "ca.crt", "-CAkey", d / "ca.key", "-CAcreateserial",
       "-out", d / "ip.crt", "-days", "2", "-extfile", d / "ip.ext"},
      {"x509", "-req", "-in", d / "leaf.csr", "-CA", d / "ca.crt", "-CAkey", d / "ca.key", "-CAcreateserial",
       "-out", d / "other.crt", "-days", "2", "-extfile", d / "other.ext"},
      {"x509", "-req", "-in", d / "leaf.csr", "-CA", d / "ca.crt", "-CAkey", d / "ca.key", "-CAcreateserial",
       "-out", d / "proxied.crt", "-days", "2", "-extfile", d / "proxied.ext"},
      {"req", "-x509", "-key", d / "leaf.key", "-out", d / "self.crt", "-subj", "/CN=127.0.0.1", "-addext",
       "subjectAltName=IP:127.0.0.1", "-days", "2"},
      // The host name in the subject's common name and nowhere else.
      {"req", "-new", "-key", d / "leaf.key", "-out", d / "name.csr", "-subj", "/CN=localhost"},
      {"x509", "-req", "-in", d / "name.csr", "-CA", d / "ca.crt", "-CAkey", d / "ca.key", "-CAcreateserial",
       "-out", d / "cn-only.crt", "-days", "2"},
      {"x509", "-req", "-in", d / "name.csr", "-CA", d / "ca.crt", "-CAkey", d / "ca.key", "-CAcreateserial",
       "-out", d / "name.crt", "-days", "2", "-extfile", d / "name.ext"},
  };
  for (const auto& args : commands) {
    ProcessOptions options;
    options.args = args;
    auto result = RunProcess("/usr/bin/openssl", options);
    // A command killed at the time limit leaves exit_status at -1, so it fails here too.
    ASSERT_EQ(result.exit_status, 0) << result.err;
  }
}

}  // namespace testing_support
