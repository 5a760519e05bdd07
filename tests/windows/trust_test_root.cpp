// Adds a test root certificate (PEM) to the current user's trusted roots, or
// removes it again: trust_test_root add|remove FILE. For the Wine prefix of
// the tests; on Windows itself the system asks before adding a root.
// <windows.h> first: <wincrypt.h> needs its types.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct StoreCloser {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
struct CertificateFreer {
  void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Store = std::unique_ptr<void, StoreCloser>;
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFreer>;

// Call it straight after the failing step, before another system call can replace the last error.
// It returns the exit code 1, while wrong usage exits with 2.
int Fail(const char* step) {
  std::fprintf(stderr, "trust_test_root: %s failed (error %lu)\n", step, GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: trust_test_root add|remove FILE\n");
    return 2;
  }
  const std::string command = argv[1];
  std::ifstream file(argv[2], std::ios::binary);
  std::stringstream pem;
  pem << file.rdbuf();
  // Copying through rdbuf leaves the state of the file stream alone, so this catches a file that
  // did not open. An empty file passes here and is left to the decoding step.
  if (!file) return Fail("reading the certificate");
  const std::string text = pem.str();
  DWORD size = 0;
  // With no output buffer the call only reports the size needed. The second call fills the buffer
  // and sets size to the bytes written, which the steps below pass on.
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                            &size, nullptr, nullptr)) {
    return Fail("decoding the certificate");
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr)) {
    return Fail("decoding the certificate");
  }
  Store store(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root"));
  if (!store) return Fail("opening the current user's root store");
  if (command == "add") {
    // Replacing an existing entry lets "add" be repeated without an error. The final null means no
    // certificate context is returned that would need freeing.
    if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      return Fail("adding the certificate");
    }
    return 0;
  }
  if (command == "remove") {
    // Builds a context outside the store, used only to search for the same certificate in it.
    Certificate wanted(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size));
    if (!wanted) return Fail("reading the certificate");
    // Kept as a raw pointer because the delete call below frees it even when it fails; a
    // Certificate would free it a second time.
    PCCERT_CONTEXT found = CertFindCertificateInStore(store.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING,
                                                      wanted.get(), nullptr);
    if (!found) return 0;  // not there
    if (!CertDeleteCertificateFromStore(found)) return Fail("removing the certificate");  // frees `found`
    return 0;
  }
  // Reached only after the file was decoded and the store opened, so an unreadable file is
  // reported before an unknown command.
  std::fprintf(stderr, "trust_test_root: unknown command %s\n", command.c_str());
  return 2;
}
