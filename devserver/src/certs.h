// The development certificate authority and the server certificate it signs.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace devserver {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct PKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;

struct CertificateAuthority {
  X509Ptr cert;
  PKeyPtr key;
  std::filesystem::path cert_file;  // <dir>/ca.pem, the file clients trust
};

struct ServerIdentity {
  X509Ptr cert;
  PKeyPtr key;
};

// Loads the CA from `dir`, creating it first when missing. Several servers
// may share one directory: creation happens under a lock file and each file
// appears by rename, so readers never see half a CA. Throws on failure.
CertificateAuthority load_or_create_ca(const std::filesystem::path& dir);

// A fresh key and a certificate for `dns_names` (wildcards allowed) and
// 127.0.0.1, signed by the CA.
ServerIdentity issue_server_certificate(const CertificateAuthority& ca,
                                        const std::vector<std::string>& dns_names);

}  // namespace devserver
