/*
 * Turns passwords into marked, encrypted text for the settings file and back. SecretSettings moves
 * values through the profile store and leaves the cryptography to protectSecret and
 * unprotectSecret, which use libsodium. Writing seals in the current form; reading picks the
 * cipher from the marker and passes unmarked text through. Sealing and opening build the same
 * associated data from section and key, so they must agree on both names.
 */
#include "base/SecretSettings.h"

#include <sodium.h>

#include <utility>

namespace quibnet {
namespace {

constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

// The header writes 24 and 16 as plain numbers; a different size here would make its password
// limit wrong, so the build stops instead.
static_assert(kNonceBytes == 24 && kTagBytes == 16, "kMaxProtectedPasswordBytes assumes these sizes");
static_assert(crypto_secretbox_NONCEBYTES == kNonceBytes && crypto_secretbox_MACBYTES == kTagBytes,
              "both forms share one layout");
static_assert(SecretKey::kBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(SecretKey::kBytes == crypto_secretbox_KEYBYTES);

// The associated data of a setting: names match without regard to case, so one spelling.
std::string associatedData(std::string_view section, std::string_view name) {
    // Section "dns" and name "Pwd" give "DNS/PWD". The tag authenticates this text, so changing
    // the separator or the case rule would leave values already stored in the current form
    // impossible to open.
    std::string text;
    text.reserve(section.size() + 1 + name.size());
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (const char c : section) {
        text.push_back(upper(c));
    }
    text.push_back('/');
    for (const char c : name) {
        text.push_back(upper(c));
    }
    return text;
}

// sodium_init is itself thread-safe; the static only saves the repeated calls.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

bool isProtectedValue(std::string_view stored) {
    return stored.starts_with(kProtectedMarker) || stored.starts_with(kProtectedMarkerV1);
}

std::optional<std::string> protectSecret(std::string_view clearText, const SecretKey& key, std::string_view section,
                                         std::string_view name) {
    if (!sodiumReady()) {
        return std::nullopt;
    }
    const std::string ad = associatedData(section, name);
    // One buffer holds nonce, ciphertext and tag in that order: a 10-byte password takes 24 + 10 +
    // 16 = 50 bytes.
    std::string box(kNonceBytes + clearText.size() + kTagBytes, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, kNonceBytes);
    unsigned long long sealedBytes = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + kNonceBytes, &sealedBytes, reinterpret_cast<const unsigned char*>(clearText.data()), clearText.size(),
        reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, nonce, key.bytes.data());

    std::string stored(kProtectedMarker);
    const std::size_t textBytes = sodium_base64_encoded_len(box.size(), kBase64Variant);  // with the NUL
    stored.resize(kProtectedMarker.size() + textBytes);
    sodium_bin2base64(stored.data() + kProtectedMarker.size(), textBytes, nonce, box.size(), kBase64Variant);
    // sodium_bin2base64 ends its text with a NUL, which must not stay in the value because
    // writeString refuses one.
    stored.resize(stored.size() - 1);
    return stored;
}

std::optional<std::string> unprotectSecret(std::string_view stored, const SecretKey& key, std::string_view section,
                                           std::string_view name) {
    const bool current = stored.starts_with(kProtectedMarker);
    if (!current && !stored.starts_with(kProtectedMarkerV1)) {
        return std::string(stored);
    }
    if (!sodiumReady()) {
        return std::nullopt;
    }
    // Both markers are six characters long, so one offset serves either form.
    const std::string_view text = stored.substr(kProtectedMarker.size());
    // Room for the decoded bytes, rounded up: 252 characters give 192 bytes of space for at most
    // 189 decoded.
    std::string box(text.size() / 4 * 3 + 3, '\0');
    std::size_t boxBytes = 0;
    const char* end = nullptr;
    // Strict: no blanks or other bytes between the characters, and nothing after the padding.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), text.data(), text.size(), nullptr,
                          &boxBytes, &end, kBase64Variant) != 0 ||
        end != text.data() + text.size() || boxBytes < kNonceBytes + kTagBytes) {
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.data());
    // The length check above keeps this unsigned subtraction from wrapping; exactly 40 decoded
    // bytes give an empty password.
    std::string clear(boxBytes - kNonceBytes - kTagBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(clear.data());
    int opened = -1;
    if (current) {
        const std::string ad = associatedData(section, name);
        opened = crypto_aead_xchacha20poly1305_ietf_decrypt(
            out, nullptr, nullptr, nonce + kNonceBytes, boxBytes - kNonceBytes,
            reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nonce, key.bytes.data());
    } else {
        // The older form carries no associated data, so section and name play no part here.
        opened = crypto_secretbox_open_easy(out, nonce + kNonceBytes, boxBytes - kNonceBytes, nonce, key.bytes.data());
    }
    if (opened != 0) {
        sodium_memzero(clear.data(), clear.size());
        return std::nullopt;
    }
    return clear;
}

SecretSettings::SecretSettings(std::filesystem::path settingsIni, std::shared_ptr<const SecretKey> key)
    : settingsIni_(std::move(settingsIni)), key_(std::move(key)) {}

// ReadSecretSetting (section, key).
SecretText SecretSettings::ReadSecretSetting(std::string_view section, std::string_view key) const {
    // A value in clear is itself a password: every copy here is wiped when it goes.
    const SecretText stored(profile::readString(settingsIni_, section, key, ""));
    // A missing setting reads as "", which has no marker and so returns here, before the
    // encryption key is needed.
    if (!isProtectedValue(stored)) {
        return stored;
    }
    if (!key_) {
        return {};
    }
    std::optional<std::string> clear = unprotectSecret(stored, *key_, section, key);
    if (!clear) {
        return {};
    }
    SecretText password(*clear);
    // std::string does not clear its memory when destroyed, so this plain copy is wiped once
    // password has been built from it.
    wipeText(*clear);
    return password;
}

// WriteSecretSetting (section, key, password).
bool SecretSettings::WriteSecretSetting(std::string_view section, std::string_view key,
                                        std::string_view password) const {
    // Handled before the key check, so a password can be emptied even when no key was loaded.
    if (password.empty()) {
        return profile::writeString(settingsIni_, section, key, "");
    }
    // Never fall back to writing the clear text, and never write a value a read would cut
    // (a cut value could not be opened and would read as an empty password).
    if (!key_ || password.size() > kMaxProtectedPasswordBytes) {
        return false;
    }
    const auto stored = protectSecret(password, *key_, section, key);
    // A 149-byte password makes 189 bytes, 252 Base64 characters and 258 with the marker, within
    // the 259 a read returns.
    if (!stored || stored->size() > profile::kMaxValueBytes) {
        return false;
    }
    return profile::writeString(settingsIni_, section, key, *stored);
}

}  // namespace quibnet
