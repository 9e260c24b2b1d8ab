/*
 * Runs a real TLS server inside the test process. The constructor makes a P-256 key, signs a
 * certificate with that same key, writes only the certificate to the temporary folder, and hands
 * both to the HTTP server. It then binds a port, starts the listening thread and returns once the
 * server reports that it is running. The destructor ends that thread before the members go.
 */
#include "support/https_test_server.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace corva::testing {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};

// Names cert as both issuer and subject, as a self-signed certificate needs. X509_add_ext stores a
// copy, so the local extension is still ours to free.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (extension == nullptr) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

std::unique_ptr<X509, CertDeleter> self_signed(EVP_PKEY* key) {
  std::unique_ptr<X509, CertDeleter> cert(X509_new());
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starts one hour in the past, so a handshake right after creation falls inside the validity
  // period.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  if (X509_sign(cert.get(), key, EVP_sha256()) == 0) throw std::runtime_error("certificate signature");
  return cert;
}

}  // namespace

HttpsTestServer::HttpsTestServer() {
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("prime256v1"));
  if (!key) throw std::runtime_error("test key");
  auto cert = self_signed(key.get());
  ca_file_ = folder_.path() / "ca.pem";
  FILE* out = std::fopen(ca_file_.c_str(), "w");
  if (out == nullptr) throw std::runtime_error("certificate file");
  PEM_write_X509(out, cert.get());
  std::fclose(out);

  server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  if (!server_->is_valid()) throw std::runtime_error("test server");
  // Binding before the thread starts fixes the system-chosen port, so url() is right as soon as
  // the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsTestServer::~HttpsTestServer() {
  // stop() makes listen_after_bind() return; joining without it would wait forever.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace corva::testing
