// Adds a certificate to, or removes it from, the trusted root certificates of the system (the
// "ROOT" system store), for the HTTPS tests under Wine.
//
//   root_store add|remove CERT.der
#include "platform/win32.h"
// After the SDK headers that win32.h includes.
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
    std::fprintf(stderr, "usage: root_store add|remove CERT.der\n");
    return 2;
  }
  std::vector<BYTE> der;
  if (FILE* f = std::fopen(argv[2], "rb")) {
    BYTE buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      der.insert(der.end(), buffer, buffer + n);
    std::fclose(f);
  }
  if (der.empty()) {
    std::fprintf(stderr, "root_store: cannot read %s\n", argv[2]);
    return 1;
  }
  if (std::strcmp(argv[1], "add") == 0) {
    if (!CertAddEncodedCertificateToSystemStoreA("ROOT", der.data(),
                                                 static_cast<DWORD>(der.size()))) {
      std::fprintf(stderr, "root_store: add failed (error %lu)\n", GetLastError());
      return 1;
    }
    return 0;
  }
  HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
  PCCERT_CONTEXT certificate =
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  int status = 1;
  if (store && certificate) {
    PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                      CERT_FIND_EXISTING, certificate, nullptr);
    if (found && CertDeleteCertificateFromStore(found)) status = 0;  // frees `found`
  }
  if (certificate) CertFreeCertificateContext(certificate);
  if (store) CertCloseStore(store, 0);
  return status;
}
