#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/ProfileStore.h"
#include "platform/SecretKeyStore.h"
#include "platform/SecretText.h"

namespace quibnet {

// Stored form of a protected value: kProtectedMarker + Base64 (original alphabet, with padding)
// of nonce (24 bytes) || XChaCha20-Poly1305 of the password (its bytes + a 16-byte tag), with the
// setting's name ("SECTION/KEY" in capitals, as names match without regard to case) as the
// associated data: a value copied under another setting does not open there.
// kProtectedMarkerV1 marks the form of earlier versions: nonce || secretbox of the password, not
// tied to a setting. It is still read, and written in the current form the next time its
// setting is saved.
// A value without a marker is a password stored in clear (written by hand or by an older
// version): it is used as it is and protected the next time it is saved.
inline constexpr std::string_view kProtectedMarker = "{QNS2}";
inline constexpr std::string_view kProtectedMarkerV1 = "{QNS1}";

// The longest password whose protected form still fits a settings read (259 bytes):
// 6 + 4 * ceil((24 + 16 + n) / 3) <= 259, so n <= 149.
inline constexpr std::size_t kMaxProtectedPasswordBytes =
    (profile::kMaxValueBytes - kProtectedMarker.size()) / 4 * 3 - 24 - 16;

// The protected form of clearText under key for the setting section/name, with a fresh random
// nonce (two calls never give the same text). nullopt only when the encryption library cannot
// start.
std::optional<std::string> protectSecret(std::string_view clearText, const SecretKey& key, std::string_view section,
                                         std::string_view name);
// The clear text of the value stored under section/name: a value without a marker is the clear
// password itself; a marked value that cannot be decoded or opened (damaged, another key, or
// protected for another setting) gives nullopt (read as an empty password).
std::optional<std::string> unprotectSecret(std::string_view stored, const SecretKey& key, std::string_view section,
                                           std::string_view name);
// Whether the value carries either marker.
bool isProtectedValue(std::string_view stored);

// The four password keys of one settings file (RAS PASSWORD, CONFIG PWD, DNS PWD, NOIP PWD):
// every reader and writer goes through these two operations. Holds the key loaded at start
// (off the engine thread, see loadSecretKey); never logs or prints a password. Safe to use from
// any thread: the methods are const and the profile store serialises the file.
class SecretSettings {
public:
    // A null key still reads passwords stored in clear; protected ones then read as "" and
    // non-empty passwords cannot be written.
    SecretSettings(std::filesystem::path settingsIni, std::shared_ptr<const SecretKey> key);

    // The clear password; "" when the key is missing, or the stored value is damaged or was
    // protected under another key.
    SecretText ReadSecretSetting(std::string_view section, std::string_view key) const;
    // Always writes the protected form; an empty password is written as an empty value.
    // Returns false, leaving the stored value as it was, when there is no key, the password is
    // longer than kMaxProtectedPasswordBytes, or the file could not be written.
    bool WriteSecretSetting(std::string_view section, std::string_view key, std::string_view password) const;

private:
    std::filesystem::path settingsIni_;
    std::shared_ptr<const SecretKey> key_;
};

}  // namespace quibnet
