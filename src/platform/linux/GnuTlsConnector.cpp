// TlsConnector on GnuTLS, the library libcurl's Debian flavour uses as well, so the process holds
// one TLS stack.
#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/Tls.h"

namespace quibnet {
namespace {

struct CredentialsDeleter {
    void operator()(gnutls_certificate_credentials_st* c) const { gnutls_certificate_free_credentials(c); }
};
using Credentials = std::unique_ptr<gnutls_certificate_credentials_st, CredentialsDeleter>;

struct SessionDeleter {
    void operator()(gnutls_session_int* s) const { gnutls_deinit(s); }
};
using SessionHandle = std::unique_ptr<gnutls_session_int, SessionDeleter>;

Error tlsError(int code) {
    return Error{gnutls_strerror(code), code};
}

bool isAddressLiteral(const std::string& name) {
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, name.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

// The trust store of one session: the file of kTrustStoreVariable when it is set, otherwise the
// system's. Read at each handshake: mail goes out a few times a day, and a store replaced in
// between counts from the next mail on.
Result<Credentials> loadTrust() {
    gnutls_certificate_credentials_t raw = nullptr;
    if (const int r = gnutls_certificate_allocate_credentials(&raw); r < 0) {
        return tlsError(r);
    }
    Credentials credentials(raw);
    const char* file = std::getenv(kTrustStoreVariable);
    if (file != nullptr && *file != '\0') {
        const int count = gnutls_certificate_set_x509_trust_file(raw, file, GNUTLS_X509_FMT_PEM);
        if (count < 0) {
            return Error{std::string(kTrustStoreVariable) + "=" + file + ": " + gnutls_strerror(count), count};
        }
        if (count == 0) {
            return Error{
                std::string(kTrustStoreVariable) + "=" + file + ": " + gnutls_strerror(GNUTLS_E_NO_CERTIFICATE_FOUND),
                GNUTLS_E_NO_CERTIFICATE_FOUND};
        }
    } else {
        const int count = gnutls_certificate_set_x509_system_trust(raw);
        if (count < 0) {
            return tlsError(count);
        }
        if (count == 0) {
            return tlsError(GNUTLS_E_NO_CERTIFICATE_FOUND);
        }
    }
    return credentials;
}

class GnuTlsSession final : public TlsSession {
public:
    GnuTlsSession(Credentials credentials, TlsTransport& transport)
        : credentials_(std::move(credentials)), transport_(transport) {}
    ~GnuTlsSession() override = default;
    GnuTlsSession(const GnuTlsSession&) = delete;
    GnuTlsSession& operator=(const GnuTlsSession&) = delete;

    Result<void> start(const std::string& name) {
        serverName_ = name;  // GnuTLS keeps the pointer for the check, not a copy
        const std::string& serverName = serverName_;
        gnutls_session_t raw = nullptr;
        if (const int r = gnutls_init(&raw, GNUTLS_CLIENT); r < 0) {
            return tlsError(r);
        }
        session_.reset(raw);
        int r = gnutls_set_default_priority(raw);
        if (r >= 0) {
            r = gnutls_credentials_set(raw, GNUTLS_CRD_CERTIFICATE, credentials_.get());
        }
        // SNI carries names only; the certificate check takes an address as well.
        if (r >= 0 && !isAddressLiteral(serverName)) {
            r = gnutls_server_name_set(raw, GNUTLS_NAME_DNS, serverName.data(), serverName.size());
        }
        if (r < 0) {
            return tlsError(r);
        }
        // The chain against the trust store and the name against the certificate, inside the
        // handshake: a refused certificate ends it with GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR.
        gnutls_session_set_verify_cert(raw, serverName.c_str(), 0);
        gnutls_transport_set_ptr(raw, this);
        gnutls_transport_set_push_function(raw, &GnuTlsSession::push);
        gnutls_transport_set_pull_function(raw, &GnuTlsSession::pull);
        gnutls_transport_set_pull_timeout_function(raw, &GnuTlsSession::pullTimeout);
        // The transport bounds every wait (and asks the user): no clock of GnuTLS's own.
        gnutls_handshake_set_timeout(raw, GNUTLS_INDEFINITE_TIMEOUT);

        do {
            r = gnutls_handshake(raw);
        } while (r < 0 && gnutls_error_is_fatal(r) == 0);
        if (r < 0) {
            return handshakeError(r);
        }
        return {};
    }

    Result<std::size_t> send(std::string_view data) override {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = gnutls_record_send(session_.get(), data.data() + sent, data.size() - sent);
            if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) {
                continue;
            }
            if (n < 0) {
                return recordError(static_cast<int>(n));
            }
            sent += static_cast<std::size_t>(n);
        }
        return sent;
    }

    Result<std::size_t> receive(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = gnutls_record_recv(session_.get(), buffer, size);
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED || n == GNUTLS_E_REHANDSHAKE) {
                continue;  // a renegotiation request is declined by reading on
            }
            // A peer that closes without close_notify has still closed (SMTP ends with its 221).
            if (n == GNUTLS_E_PREMATURE_TERMINATION) {
                return std::size_t{0};
            }
            return recordError(static_cast<int>(n));
        }
    }

    void close() override {
        if (session_ && !failed_) {
            (void)gnutls_bye(session_.get(), GNUTLS_SHUT_WR);
        }
    }

private:
    static ssize_t push(gnutls_transport_ptr_t self, const void* data, std::size_t size) {
        auto& s = *static_cast<GnuTlsSession*>(self);
        const Result<std::size_t> sent = s.transport_.send(std::string_view(static_cast<const char*>(data), size));
        if (!sent) {
            return s.transportFailed(sent.error());
        }
        return static_cast<ssize_t>(*sent);
    }

    static ssize_t pull(gnutls_transport_ptr_t self, void* buffer, std::size_t size) {
        auto& s = *static_cast<GnuTlsSession*>(self);
        const Result<std::size_t> got = s.transport_.receive(static_cast<char*>(buffer), size);
        if (!got) {
            return s.transportFailed(got.error());
        }
        return static_cast<ssize_t>(*got);
    }

    // GnuTLS asks whether data is there within ms; the indefinite wait is the pull itself, which
    // waits with the transport's question.
    static int pullTimeout(gnutls_transport_ptr_t self, unsigned int ms) {
        auto& s = *static_cast<GnuTlsSession*>(self);
        if (ms == GNUTLS_INDEFINITE_TIMEOUT) {
            return 1;
        }
        const Result<bool> ready = s.transport_.readable(std::chrono::milliseconds(ms));
        if (!ready) {
            (void)s.transportFailed(ready.error());
            return -1;
        }
        return *ready ? 1 : 0;
    }

    ssize_t transportFailed(const Error& error) {
        transportError_ = error;
        gnutls_transport_set_errno(session_.get(), EIO);
        return -1;
    }

    // A failure of the transport (cancelled, timed out, reset) is told in its own words.
    Error recordError(int code) {
        failed_ = true;
        if ((code == GNUTLS_E_PUSH_ERROR || code == GNUTLS_E_PULL_ERROR) && transportError_) {
            return *transportError_;
        }
        return tlsError(code);
    }

    Error handshakeError(int code) {
        if (code != GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
            return recordError(code);
        }
        failed_ = true;
        std::string text = gnutls_strerror(code);
        gnutls_datum_t out{};
        const unsigned status = gnutls_session_get_verify_cert_status(session_.get());
        if (gnutls_certificate_verification_status_print(status, gnutls_certificate_type_get(session_.get()), &out,
                                                         0) == 0) {
            text.append(": ").append(reinterpret_cast<const char*>(out.data), out.size);
            gnutls_free(out.data);
        }
        return Error{std::move(text), code};
    }

    Credentials credentials_;  // before the session: it goes after it
    std::string serverName_;
    SessionHandle session_;
    TlsTransport& transport_;
    std::optional<Error> transportError_;
    bool failed_ = false;
};

class GnuTlsConnector final : public TlsConnector {
public:
    Result<std::unique_ptr<TlsSession>> handshake(TlsTransport& transport, const std::string& serverName) override {
        Result<Credentials> trust = loadTrust();
        if (!trust) {
            return trust.error();
        }
        auto session = std::make_unique<GnuTlsSession>(std::move(*trust), transport);
        if (Result<void> started = session->start(serverName); !started) {
            return started.error();
        }
        return std::unique_ptr<TlsSession>(std::move(session));
    }
};

}  // namespace

TlsConnector& systemTls() {
    static GnuTlsConnector connector;
    return connector;
}

}  // namespace quibnet
