/*
 * Makes short-lived P-256 keys and X.509 v3 certificates with libcrypto for tests. new_key and
 * new_certificate give a key and an unsigned certificate carrying only a subject name. The two
 * public makers then set the issuer, add extensions and sign with SHA-256. make_authority signs
 * itself as a CA. make_server_certificate signs with a given authority's key, or with its own key
 * when none is given. write_pem saves a certificate so a client can be told to trust it.
 */
#include "test_certificates.hpp"

#include <arpa/inet.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace delist::testing {

namespace {

Key new_key() {
    // EVP_EC_gen returns null on failure. Once wrapped in Key, the key is freed when the Key goes
    // away.
    Key key(EVP_EC_gen("P-256"));
    if (!key) throw std::runtime_error("EVP_EC_gen failed");
    return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context names the issuer and subject that extension values such as "hash" are computed
    // from. With no config database, values cannot refer to config sections.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) throw std::runtime_error("bad extension");
    // X509_add_ext stores its own copy, so the local extension is freed right after.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate valid from a day ago for a year, named `common_name`.
Certificate new_certificate(EVP_PKEY* key, const std::string& common_name, long serial) {
    Certificate certificate(X509_new());
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Starting a day back lets a verifier whose clock lags a little still accept the certificate.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 365L * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    return certificate;
}

}  // namespace

KeyAndCertificate make_authority() {
    KeyAndCertificate authority{new_key(), nullptr};
    authority.certificate = new_certificate(authority.key.get(), "Delist Test Authority", 1);
    X509* certificate = authority.certificate.get();
    // Self-signed: the issuer name is the certificate's own subject.
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    add_extension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(certificate, certificate, NID_subject_key_identifier, "hash");
    X509_sign(certificate, authority.key.get(), EVP_sha256());
    return authority;
}

KeyAndCertificate make_server_certificate(const std::string& name,
                                          const KeyAndCertificate* issuer) {
    // A process-wide counter, so each server certificate in one run gets its own serial: 101, 102
    // and so on. Serial 1 is the authority's.
    static long serial = 100;
    KeyAndCertificate server{new_key(), nullptr};
    server.certificate = new_certificate(server.key.get(), name, ++serial);
    X509* certificate = server.certificate.get();
    // With no issuer, the certificate is its own signer: it takes its own subject as issuer and
    // its own key for the signature.
    X509* signer = issuer != nullptr ? issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    unsigned char address[16];
    const bool ip = inet_pton(AF_INET, name.c_str(), address) == 1;
    add_extension(certificate, signer, NID_subject_alt_name,
                  ((ip ? "IP:" : "DNS:") + name).c_str());
    add_extension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(certificate, signer, NID_ext_key_usage, "serverAuth");
    // Signing comes last so the signature covers every extension added above.
    X509_sign(certificate, issuer != nullptr ? issuer->key.get() : server.key.get(), EVP_sha256());
    return server;
}

void write_pem(const X509* certificate, const std::filesystem::path& path) {
    // Mode "w" truncates, so each call replaces whatever the file held.
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
    PEM_write_X509(file, certificate);
    std::fclose(file);
}

}  // namespace delist::testing
