#include "base/SecretSettings.h"

#include <sodium.h>

#include <utility>

namespace quibnet {
namespace {

constexpr std::size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kTagBytes = crypto_secretbox_MACBYTES;
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

static_assert(kNonceBytes == 24 && kTagBytes == 16, "kMaxProtectedPasswordBytes assumes these sizes");
static_assert(SecretKey::kBytes == crypto_secretbox_KEYBYTES);

// sodium_init is itself thread-safe; the static only saves the repeated calls.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A std::string that is wiped before its memory goes back, for clear-text temporaries.
class WipedString {
public:
    explicit WipedString(std::string text) : text_(std::move(text)) {}
    ~WipedString() { sodium_memzero(text_.data(), text_.size()); }
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;
    const std::string& get() const { return text_; }
    std::string take() { return std::exchange(text_, std::string()); }

private:
    std::string text_;
};

}  // namespace

bool isProtectedValue(std::string_view stored) {
    return stored.starts_with(kProtectedMarker);
}

std::optional<std::string> protectSecret(std::string_view clearText, const SecretKey& key) {
    if (!sodiumReady()) {
        return std::nullopt;
    }
    std::string box(kNonceBytes + kTagBytes + clearText.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, kNonceBytes);
    crypto_secretbox_easy(nonce + kNonceBytes, reinterpret_cast<const unsigned char*>(clearText.data()),
                          clearText.size(), nonce, key.bytes.data());

    std::string stored(kProtectedMarker);
    const std::size_t textBytes = sodium_base64_encoded_len(box.size(), kBase64Variant);  // with the NUL
    stored.resize(kProtectedMarker.size() + textBytes);
    sodium_bin2base64(stored.data() + kProtectedMarker.size(), textBytes, nonce, box.size(), kBase64Variant);
    stored.resize(stored.size() - 1);
    return stored;
}

std::optional<std::string> unprotectSecret(std::string_view stored, const SecretKey& key) {
    if (!isProtectedValue(stored)) {
        return std::string(stored);
    }
    if (!sodiumReady()) {
        return std::nullopt;
    }
    const std::string_view text = stored.substr(kProtectedMarker.size());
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
    std::string clear(boxBytes - kNonceBytes - kTagBytes, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), nonce + kNonceBytes,
                                   boxBytes - kNonceBytes, nonce, key.bytes.data()) != 0) {
        sodium_memzero(clear.data(), clear.size());
        return std::nullopt;
    }
    return clear;
}

SecretSettings::SecretSettings(std::filesystem::path settingsIni, std::shared_ptr<const SecretKey> key)
    : settingsIni_(std::move(settingsIni)), key_(std::move(key)) {}

// ReadSecretSetting (section, key).
std::string SecretSettings::ReadSecretSetting(std::string_view section, std::string_view key) const {
    // A value in clear is itself a password: wipe whatever is not handed back.
    WipedString stored(profile::readString(settingsIni_, section, key, ""));
    if (!isProtectedValue(stored.get())) {
        return stored.take();
    }
    if (!key_) {
        return {};
    }
    return unprotectSecret(stored.get(), *key_).value_or(std::string());
}

// WriteSecretSetting (section, key, password).
bool SecretSettings::WriteSecretSetting(std::string_view section, std::string_view key,
                                        std::string_view password) const {
    if (password.empty()) {
        return profile::writeString(settingsIni_, section, key, "");
    }
    // Never fall back to writing the clear text, and never write a value a read would cut
    // (a cut value could not be opened and would read as an empty password).
    if (!key_ || password.size() > kMaxProtectedPasswordBytes) {
        return false;
    }
    const auto stored = protectSecret(password, *key_);
    if (!stored || stored->size() > profile::kMaxValueBytes) {
        return false;
    }
    return profile::writeString(settingsIni_, section, key, *stored);
}

}  // namespace quibnet
