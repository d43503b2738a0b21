#pragma once
// Certificates made by the test itself with libcrypto: an authority that nothing but the test
// trusts, and server certificates it signs (or that sign themselves), each for a name of its own.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>

namespace delist::testing {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

struct KeyAndCertificate {
    Key key;
    Certificate certificate;
};

// A new certificate authority.
KeyAndCertificate make_authority();
// A server certificate for `name` (a DNS name or an IP address), signed by `issuer`, or by its
// own key when issuer is null.
KeyAndCertificate make_server_certificate(const std::string& name, const KeyAndCertificate* issuer);
// The certificate as a PEM file, for CURLOPT_CAINFO.
void write_pem(const X509* certificate, const std::filesystem::path& path);

}  // namespace delist::testing
