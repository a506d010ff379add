/*
 * Keeps a development certificate authority in a directory and issues server certificates signed
 * by it. load_or_create_ca comes first: under a directory lock it creates the key and certificate
 * if either is missing, then reads both back and checks that they belong together.
 * issue_server_certificate takes that authority and returns a fresh key and certificate in memory,
 * writing nothing to disk. Both kinds of certificate start in new_certificate, get their issuer
 * and extensions, and are signed last. Failures are thrown as std::runtime_error.
 */
#include "certs.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace devserver {
namespace {

namespace fs = std::filesystem;

constexpr long kDaySeconds = 24 * 60 * 60;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("certificate authority: " + what);
}

PKeyPtr new_key() {
  PKeyPtr key(EVP_EC_gen("P-256"));
  if (!key) fail("cannot generate a key");
  return key;
}

// The context names issuer and subject because some values are computed from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier. The key must therefore be set
// beforehand. X509_add_ext stores a copy, so ext is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) fail(std::string("bad extension ") + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate without an issuer; the caller adds the issuer and extensions,
// then signs.
X509Ptr new_certificate(EVP_PKEY* subject_key, const char* common_name, long valid_days) {
  X509Ptr cert(X509_new());
  if (!cert) fail("out of memory");
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial_bytes[16];
  RAND_bytes(serial_bytes, sizeof serial_bytes);
  serial_bytes[0] &= 0x7f;  // keep the serial positive
  BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
  BN_free(serial);
  // Starting a day back lets clients whose clock runs behind accept a new certificate. The end is
  // counted from now, so 365 valid days span 366 in all.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDaySeconds);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid_days * kDaySeconds);
  X509_set_pubkey(cert.get(), subject_key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Vantro Development"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                             -1, -1, 0);
  return cert;
}

// The temporary file sits beside the target, so the rename stays on one file system and readers
// see the old file or the new one, not a partial one. The process ID keeps processes from sharing
// a temporary file.
void write_atomically(const fs::path& target, mode_t mode, const std::function<bool(BIO*)>& write) {
  fs::path temp = target;
  temp += ".tmp." + std::to_string(::getpid());
  {
    // Creates the file with its mode before there is any content; BIO_new_file then truncates it
    // and keeps the mode.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) fail("cannot write " + temp.string());
    ::close(fd);
    BioPtr bio(BIO_new_file(temp.c_str(), "w"));
    if (!bio || !write(bio.get())) fail("cannot write " + temp.string());
  }
  // The block above has ended, so the BIO is flushed and closed before the file takes its final
  // name.
  fs::rename(temp, target);
}

// Holds an exclusive flock on the directory's .lock file, waiting while another holder has it.
// Closing the descriptor releases the lock, and a copy would close it twice, hence no copying. The
// .lock file itself stays.
class DirectoryLock {
 public:
  explicit DirectoryLock(const fs::path& dir) : fd_(::open((dir / ".lock").c_str(), O_RDWR | O_CREAT, 0600)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) fail("cannot lock " + dir.string());
  }
  ~DirectoryLock() { ::close(fd_); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_;
};

void create_ca(const fs::path& key_file, const fs::path& cert_file) {
  auto key = new_key();
  auto cert = new_certificate(key.get(), "Vantro Development CA", 3650);
  // Self-signed: the issuer is the certificate's own subject.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  // pathlen:0 lets this CA sign server certificates but no further CAs beneath it.
  add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  // The signature covers the names and extensions, so nothing may be changed after it.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) fail("cannot sign the CA certificate");
  // The key first: a present ca.pem always has its key beside it.
  write_atomically(key_file, 0600, [&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
  write_atomically(cert_file, 0644, [&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()) == 1; });
}

}  // namespace

CertificateAuthority load_or_create_ca(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path key_file = dir / "ca-key.pem";
  const fs::path cert_file = dir / "ca.pem";
  {
    DirectoryLock lock(dir);
    // Checked under the lock: of two processes starting together, the second waits and then finds
    // the first one's files. If one file is missing both are replaced, and clients must trust the
    // new ca.pem.
    if (!fs::exists(cert_file) || !fs::exists(key_file)) create_ca(key_file, cert_file);
  }
  CertificateAuthority ca;
  ca.cert_file = fs::absolute(cert_file);
  BioPtr key_bio(BIO_new_file(key_file.c_str(), "r"));
  if (key_bio) ca.key.reset(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  BioPtr cert_bio(BIO_new_file(cert_file.c_str(), "r"));
  if (cert_bio) ca.cert.reset(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  // A file that cannot be opened or parsed leaves its pointer null, so one check covers both.
  if (!ca.key || !ca.cert) fail("cannot read the CA in " + dir.string());
  if (X509_check_private_key(ca.cert.get(), ca.key.get()) != 1) fail("ca.pem and ca-key.pem do not match");
  return ca;
}

ServerIdentity issue_server_certificate(const CertificateAuthority& ca,
                                        const std::vector<std::string>& dns_names) {
  ServerIdentity identity;
  identity.key = new_key();
  identity.cert =
      new_certificate(identity.key.get(), dns_names.empty() ? "localhost" : dns_names.front().c_str(), 365);
  X509_set_issuer_name(identity.cert.get(), X509_get_subject_name(ca.cert.get()));
  std::string alt_names;
  for (const auto& name : dns_names) alt_names += "DNS:" + name + ",";
  alt_names += "IP:127.0.0.1";
  X509* cert = identity.cert.get();
  add_extension(cert, ca.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert, ca.cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  add_extension(cert, ca.cert.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert, ca.cert.get(), NID_subject_alt_name, alt_names.c_str());
  // Copies the CA's subject key identifier, so it depends on the one create_ca adds.
  add_extension(cert, ca.cert.get(), NID_authority_key_identifier, "keyid:always");
  if (X509_sign(cert, ca.key.get(), EVP_sha256()) == 0) fail("cannot sign the server certificate");
  return identity;
}

}  // namespace devserver
