#include "fakes/test_certificate.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace zadodad::test_fakes {

namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation failed");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  check(X509_add_ext(cert, ext, -1) == 1, "add extension");
  X509_EXTENSION_free(ext);
}

Cert make_cert(EVP_PKEY* key, const char* common_name, long serial, X509* issuer, EVP_PKEY* issuer_key,
               bool authority) {
  Cert cert(X509_new());
  check(cert != nullptr, "allocation");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (authority) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

void write_file(const std::filesystem::path& path, const std::function<int(FILE*)>& writer) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "cannot write a PEM file");
  const int ok = writer(file);
  std::fclose(file);
  check(ok == 1, "PEM writing failed");
}

}  // namespace

TestCertificate TestCertificate::generate() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zadodad-tls.XXXXXX").string();
  check(::mkdtemp(pattern.data()) != nullptr, "cannot create a temporary folder");
  TestCertificate result{std::filesystem::path(pattern)};

  Key ca_key = make_key();
  Cert ca = make_cert(ca_key.get(), "Zadodad test authority", 1, nullptr, nullptr, true);
  Key server_key = make_key();
  Cert server = make_cert(server_key.get(), "localhost", 2, ca.get(), ca_key.get(), false);

  write_file(result.ca_file(), [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
  write_file(result.cert_file(), [&](FILE* f) { return PEM_write_X509(f, server.get()); });
  write_file(result.key_file(),
             [&](FILE* f) { return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  return result;
}

TestCertificate::TestCertificate(TestCertificate&& other) noexcept : folder_(std::exchange(other.folder_, {})) {}

TestCertificate::~TestCertificate() {
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

}  // namespace zadodad::test_fakes
