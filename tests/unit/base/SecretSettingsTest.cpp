/*
 * Checks how passwords are stored in a settings file and how the key that protects them is
 * obtained. The first group calls protectSecret and unprotectSecret directly, covering damaged
 * values, wrong keys, and the older form that carries no setting name. The second runs
 * SecretSettings on a real INI file, where a value that cannot be opened reads as empty and a
 * write that cannot be protected leaves the file unchanged. The last group exercises loadSecretKey
 * on a temporary folder with the keyring switched off: file modes, refusals, concurrent loaders
 * and the choice of folder. Fixed keys make the password checks repeatable, while nonces stay
 * random.
 */
#include "base/SecretSettings.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "fakes/TestSupport.h"
#include "platform/SecretKeyStore.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

// Fills the key with consecutive bytes starting at fill, so keyOf(1) is 1, 2, 3... and keyOf(2) is
// 2, 3, 4... Two different fills differ in every byte, while the same fill gives an equal key,
// which lets a test stand in for a later start of the program.
SecretKey keyOf(unsigned char fill) {
    SecretKey key;
    for (std::size_t i = 0; i < key.bytes.size(); ++i) {
        key.bytes[i] = static_cast<unsigned char>(fill + i);
    }
    return key;
}

// Uses lstat so that a symbolic link reports its own mode and not its target's. The mask drops the
// file type bits, leaving a value that compares directly with constants such as 0600. EXPECT is
// needed here because ASSERT cannot be used in a function that returns a value; after a failed
// call the zeroed struct yields 0.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::string base64Of(const std::string& bytes) {
    // The encoded length includes the terminating NUL that sodium writes, so the string is made
    // that long and the last character is removed afterwards. For 39 bytes that is 53 characters,
    // then 52.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

// ---- the protected form ----

TEST(ProtectSecret, RoundTripsAndHidesThePassword) {
    const SecretKey key = keyOf(1);
    // The four-byte entry is split into two literals because "\x7fb" would be read as one hex
    // escape, and its length is given explicitly. The last entry sits exactly at the size limit.
    const std::vector<std::string> passwords = {
        "p",
        "hunter2 with spaces",
        "mot de passe \xc3\xa9t\xc3\xa9 \xe2\x82\xac",  // UTF-8
        "=;#[x]\"quoted\"'q'",                          // INI-significant characters
        std::string("a\x01\x7f"
                    "b",
                    4),
        std::string(kMaxProtectedPasswordBytes, 'x'),
    };
    for (const std::string& password : passwords) {
        SCOPED_TRACE(password.size());
        const auto stored = protectSecret(password, key, "RAS", "PASSWORD");
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(isProtectedValue(*stored));
        EXPECT_TRUE(stored->starts_with(kProtectedMarker));
        EXPECT_LE(stored->size(), profile::kMaxValueBytes);
        // A very short password such as "p" can turn up in the Base64 text by chance, so the
        // search is made only from four bytes on.
        if (password.size() >= 4) {
            EXPECT_EQ(stored->find(password), std::string::npos);
        }
        // The result is an optional, so a failed open compares unequal to the password instead of
        // passing as an empty string.
        EXPECT_EQ(unprotectSecret(*stored, key, "RAS", "PASSWORD"), password);
    }
}

// With a repeated nonce, equal passwords would give equal stored values and show in the settings
// file that two settings share a password.
TEST(ProtectSecret, UsesAFreshNonceEachTime) {
    const SecretKey key = keyOf(1);
    const auto first = protectSecret("same password", key, "RAS", "PASSWORD");
    const auto second = protectSecret("same password", key, "RAS", "PASSWORD");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // Both open: the nonce travels with the value.
    EXPECT_EQ(unprotectSecret(*second, key, "RAS", "PASSWORD"), "same password");
}

TEST(ProtectSecret, TheLongestPasswordFillsARead) {
    // One byte more than the limit no longer fits the 259 bytes a settings read returns.
    const auto longest = protectSecret(std::string(kMaxProtectedPasswordBytes, 'x'), keyOf(1), "RAS", "PASSWORD");
    // Base64 grows in steps of four characters, so the limit is sharp. With a six-character marker
    // and 40 bytes of nonce and tag, 149 password bytes make 189 box bytes, 252 Base64 characters
    // and 258 in all; 150 bytes make 190, 256 and 262, which is over 259.
    const auto tooLong = protectSecret(std::string(kMaxProtectedPasswordBytes + 1, 'x'), keyOf(1), "RAS", "PASSWORD");
    ASSERT_TRUE(longest && tooLong);
    EXPECT_LE(longest->size(), profile::kMaxValueBytes);
    EXPECT_GT(tooLong->size(), profile::kMaxValueBytes);
}

TEST(UnprotectSecret, ReadsClearValuesAndRejectsDamagedOnes) {
    const SecretKey key = keyOf(1);
    // These 11 password bytes plus 40 of nonce and tag make 51, a multiple of three, so this value
    // has no padding. The 10-byte password below gives the padded counterpart.
    const std::string good = *protectSecret("secret-pass", key, "RAS", "PASSWORD");
    const std::string padded = *protectSecret("ten-bytes!", key, "RAS", "PASSWORD");  // 50 bytes: ends in '='
    ASSERT_TRUE(padded.ends_with("=")) << padded;
    EXPECT_EQ(unprotectSecret(padded, key, "RAS", "PASSWORD"), "ten-bytes!");
    const std::string payload = good.substr(kProtectedMarker.size());
    std::string flipped = good;
    flipped[kProtectedMarker.size() + payload.size() / 2] ^= 0x01;  // still Base64, box no longer opens

    // In expected, nullopt means the value was rejected, while an empty string means a valid empty
    // password. The two must stay distinct at this level; only ReadSecretSetting merges them into
    // "".
    struct Case {
        const char* name;
        std::string stored;
        std::optional<std::string> expected;
    };
    // Only a value that begins with the exact marker is treated as protected; anything else is
    // returned unchanged as a clear password. Adding or cutting four characters of the unpadded
    // value keeps the Base64 well formed, so those cases reach the check of the box itself. The
    // 39-byte case is one byte short of a 24-byte nonce plus a 16-byte tag.
    const std::vector<Case> cases = {
        {"empty value is an empty password", "", ""},
        {"no marker: the clear password", "clear-pass", "clear-pass"},
        {"marker in another case is not the marker", "{qns1}abc", "{qns1}abc"},
        {"marker later in the value is not the marker", "x{QNS1}abc", "x{QNS1}abc"},
        {"marker alone", std::string(kProtectedMarker), std::nullopt},
        {"not Base64", std::string(kProtectedMarker) + "!!!!####", std::nullopt},
        {"blank inside the Base64", good.substr(0, 20) + " " + good.substr(20), std::nullopt},
        {"a stray character after the Base64", good + "!", std::nullopt},
        {"a stray character after the padding", padded + "!", std::nullopt},
        {"more Base64 after the box", good + "AAAA", std::nullopt},
        {"truncated box", good.substr(0, good.size() - 4), std::nullopt},
        {"shorter than nonce and tag", std::string(kProtectedMarker) + base64Of(std::string(39, 'n')), std::nullopt},
        {"one bit changed", flipped, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unprotectSecret(c.stored, key, "RAS", "PASSWORD"), c.expected);
    }
    EXPECT_EQ(unprotectSecret(good, keyOf(2), "RAS", "PASSWORD"), std::nullopt) << "wrong key";
}

// The form of earlier versions, made here as they made it: nonce || secretbox, no setting name.
std::string versionOneForm(const std::string& password, const SecretKey& key) {
    // The layout is 24 bytes of nonce, then the 16-byte tag and the ciphertext, which
    // crypto_secretbox_easy writes together right after the nonce. The buffer must hold exactly
    // these parts, since its whole length is encoded.
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(password.data()),
                          password.size(), nonce, key.bytes.data());
    return std::string(kProtectedMarkerV1) + base64Of(box);
}

TEST(ProtectSecret, AValueOpensOnlyUnderTheSettingItWasProtectedFor) {
    const SecretKey key = keyOf(1);
    const std::string stored = *protectSecret("ras-pass", key, "RAS", "PASSWORD");
    EXPECT_TRUE(stored.starts_with("{QNS2}")) << stored;
    EXPECT_EQ(unprotectSecret(stored, key, "RAS", "PASSWORD"), "ras-pass");
    EXPECT_EQ(unprotectSecret(stored, key, "ras", "Password"), "ras-pass") << "names match without regard to case";
    // The last pair joins to the same letters as RAS and PASSWORD, so it would open if section and
    // name were merely concatenated. The boundary between them has to be part of what is
    // authenticated.
    for (const auto& [section, name] :
         {std::pair{"NOIP", "PWD"}, {"DNS", "PWD"}, {"RAS", "PASSWORD2"}, {"RA", "SPASSWORD"}}) {
        EXPECT_EQ(unprotectSecret(stored, key, section, name), std::nullopt) << section << "/" << name;
    }
}

TEST(UnprotectSecret, ReadsTheFormOfEarlierVersionsUnderAnySetting) {
    const SecretKey key = keyOf(1);
    const std::string old = versionOneForm("old-pass", key);
    EXPECT_TRUE(isProtectedValue(old));
    EXPECT_EQ(unprotectSecret(old, key, "RAS", "PASSWORD"), "old-pass");
    EXPECT_EQ(unprotectSecret(old, key, "NOIP", "PWD"), "old-pass") << "it names no setting";
    EXPECT_EQ(unprotectSecret(old, keyOf(2), "RAS", "PASSWORD"), std::nullopt);
    std::string damaged = old;
    // The middle of the value lies in the Base64 text, not in the marker. With a damaged marker
    // the value would count as a clear password and be returned as it stands.
    damaged[damaged.size() / 2] ^= 0x01;
    EXPECT_EQ(unprotectSecret(damaged, key, "RAS", "PASSWORD"), std::nullopt);
}

// ---- ReadSecretSetting / WriteSecretSetting on a real settings file ----

class SecretSettingsTest : public ::testing::Test {
protected:
    fs::path ini() const { return tmp_ / "QUIBNET.INI"; }
    // A null key stands for a program start without a usable key. Each call builds a new object on
    // the same path, so what a second instance reads must have come from the file.
    SecretSettings settings(std::shared_ptr<const SecretKey> key) const { return SecretSettings(ini(), key); }

    test::TempDir tmp_;
    std::shared_ptr<const SecretKey> key_ = std::make_shared<const SecretKey>(keyOf(7));
};

// The order matters: the write test numbers its passwords by position, and its last check expects
// the DNS password to carry number 2.
constexpr std::array kPasswordKeys = {keys::kRasPassword, keys::kConfigPwd, keys::kDnsPwd, keys::kNoIpPwd};

TEST_F(SecretSettingsTest, WritesOnlyTheProtectedFormOfEachPasswordKey) {
    const SecretSettings secrets = settings(key_);
    int n = 0;
    for (const keys::Key& k : kPasswordKeys) {
        // Each password contains its section and a running number, so a read that returned another
        // key's value would fail the comparison.
        const std::string password = "Pw-" + std::string(k.section) + "-" + std::to_string(n++) + "-s3cr3t";
        ASSERT_TRUE(secrets.WriteSecretSetting(k.section, k.name, password));
        EXPECT_TRUE(isProtectedValue(profile::readString(ini(), k.section, k.name, "")));
        EXPECT_EQ(secrets.ReadSecretSetting(k.section, k.name), password);
    }
    // The whole file is searched, not just the values, so a clear copy left anywhere is found. The
    // '-' in "Pw-" is not in this Base64 alphabet, so ciphertext cannot match it by accident.
    const std::string file = test::readFile(ini());
    EXPECT_EQ(file.find("s3cr3t"), std::string::npos) << file;
    EXPECT_EQ(file.find("Pw-"), std::string::npos);
    // Another instance with the same key (the next start) reads them back.
    EXPECT_EQ(settings(std::make_shared<const SecretKey>(keyOf(7))).ReadSecretSetting("dns", "pwd"), "Pw-DNS-2-s3cr3t");
}

TEST_F(SecretSettingsTest, AClearValueIsUsedAndProtectedWhenSavedAgain) {
    test::writeFile(ini(), "[RAS]\r\nLOGIN=me\r\nPASSWORD=legacy-pass\r\n");
    const SecretSettings secrets = settings(key_);
    EXPECT_EQ(secrets.ReadSecretSetting("RAS", "PASSWORD"), "legacy-pass");
    // Without a key too: a clear value needs none.
    EXPECT_EQ(settings(nullptr).ReadSecretSetting("RAS", "PASSWORD"), "legacy-pass");

    // Saving the same text again is what converts the value: the clear text must vanish from the
    // file, and the neighbouring LOGIN line must survive the rewrite.
    ASSERT_TRUE(secrets.WriteSecretSetting("RAS", "PASSWORD", "legacy-pass"));
    EXPECT_EQ(test::readFile(ini()).find("legacy-pass"), std::string::npos);
    EXPECT_EQ(secrets.ReadSecretSetting("RAS", "PASSWORD"), "legacy-pass");
    EXPECT_EQ(profile::readString(ini(), "RAS", "LOGIN", ""), "me");
}

// A ciphertext copied from RAS/PASSWORD into NOIP/PWD would otherwise be sent to the No-IP URL.
TEST_F(SecretSettingsTest, AValueCopiedUnderAnotherSettingReadsAsEmpty) {
    const SecretSettings secrets = settings(key_);
    ASSERT_TRUE(secrets.WriteSecretSetting("RAS", "PASSWORD", "dial-up-pass"));
    const std::string stored = profile::readString(ini(), "RAS", "PASSWORD", "");
    for (const keys::Key& k : {keys::kNoIpPwd, keys::kDnsPwd, keys::kConfigPwd, keys::kEmailPwd}) {
        // Writes through profile directly, because WriteSecretSetting would protect the text
        // afresh for the new setting and the copy would open.
        ASSERT_TRUE(profile::writeString(ini(), k.section, k.name, stored));
        EXPECT_EQ(secrets.ReadSecretSetting(k.section, k.name), "") << k.section;
    }
    // The original still opens under its own setting, which shows that the empty reads come from
    // the changed names and not from a damaged value.
    EXPECT_EQ(secrets.ReadSecretSetting("ras", "password"), "dial-up-pass");
}

TEST_F(SecretSettingsTest, AnEarlierFormIsReadAndWrittenAnewOnTheNextSave) {
    test::writeFile(ini(), "[DNS]\r\nUSER=me\r\nPWD=" + versionOneForm("dyn-pass", *key_) + "\r\n");
    const SecretSettings secrets = settings(key_);
    EXPECT_EQ(secrets.ReadSecretSetting("DNS", "PWD"), "dyn-pass");
    EXPECT_TRUE(profile::readString(ini(), "DNS", "PWD", "").starts_with(kProtectedMarkerV1))
        << "a read writes nothing";

    ASSERT_TRUE(secrets.WriteSecretSetting("DNS", "PWD", "dyn-pass"));
    const std::string stored = profile::readString(ini(), "DNS", "PWD", "");
    EXPECT_TRUE(stored.starts_with(kProtectedMarker)) << stored;
    EXPECT_EQ(secrets.ReadSecretSetting("DNS", "PWD"), "dyn-pass");
    // The older form would open here, since it names no setting. The rejection proves that the
    // save replaced the form and not just the nonce.
    EXPECT_EQ(unprotectSecret(stored, *key_, "NOIP", "PWD"), std::nullopt) << "now tied to DNS/PWD";
}

// An empty password is stored as nothing after the equals sign, not as a protected empty string.
// The default "missing" tells a key that is present but empty from one that is absent.
TEST_F(SecretSettingsTest, AnEmptyPasswordIsAnEmptyValue) {
    const SecretSettings secrets = settings(key_);
    ASSERT_TRUE(secrets.WriteSecretSetting("DNS", "PWD", "old-password"));
    ASSERT_TRUE(secrets.WriteSecretSetting("DNS", "PWD", ""));
    EXPECT_NE(test::readFile(ini()).find("PWD=\r\n"), std::string::npos) << test::readFile(ini());
    EXPECT_EQ(profile::readString(ini(), "DNS", "PWD", "missing"), "");
    EXPECT_EQ(secrets.ReadSecretSetting("DNS", "PWD"), "");
    // No key is needed for that either.
    EXPECT_TRUE(settings(nullptr).WriteSecretSetting("NOIP", "PWD", ""));
    EXPECT_EQ(profile::readString(ini(), "NOIP", "PWD", "missing"), "");
}

TEST_F(SecretSettingsTest, ValuesThatCannotBeOpenedReadAsEmpty) {
    // Protected for the very setting it is stored under, so the different key is the only reason
    // it cannot open.
    const std::string otherKeys = *protectSecret("other-key-pass", keyOf(9), "CONFIG", "PWD");
    // Thirty characters keep the marker but leave only 24 of Base64, or 18 bytes, which is less
    // than the nonce alone.
    const std::string truncated = protectSecret("cut-pass", *key_, "DNS", "PWD")->substr(0, 30);
    test::writeFile(ini(), "[CONFIG]\r\nPWD=" + otherKeys + "\r\n[DNS]\r\nPWD=" + truncated +
                               "\r\n[NOIP]\r\nPWD=" + std::string(kProtectedMarker) + "@@@\r\n");
    const SecretSettings secrets = settings(key_);
    EXPECT_EQ(secrets.ReadSecretSetting("CONFIG", "PWD"), "");
    EXPECT_EQ(secrets.ReadSecretSetting("DNS", "PWD"), "");
    EXPECT_EQ(secrets.ReadSecretSetting("NOIP", "PWD"), "");
    EXPECT_EQ(secrets.ReadSecretSetting("RAS", "PASSWORD"), "") << "missing key";
    EXPECT_EQ(settings(nullptr).ReadSecretSetting("CONFIG", "PWD"), "") << "no key at all";
}

TEST_F(SecretSettingsTest, RefusesWritesItCannotProtectAndKeepsTheOldValue) {
    const SecretSettings secrets = settings(key_);
    ASSERT_TRUE(secrets.WriteSecretSetting("CONFIG", "PWD", "kept-pass"));
    // A byte-for-byte snapshot: a refused write must not even reformat the file, so the checks
    // have to come before anything is written.
    const std::string before = test::readFile(ini());

    EXPECT_FALSE(settings(nullptr).WriteSecretSetting("CONFIG", "PWD", "clear-would-leak")) << "no key";
    EXPECT_FALSE(secrets.WriteSecretSetting("CONFIG", "PWD", std::string(kMaxProtectedPasswordBytes + 1, 'y')))
        << "would be cut on reading";
    EXPECT_EQ(test::readFile(ini()), before);
    EXPECT_EQ(secrets.ReadSecretSetting("CONFIG", "PWD"), "kept-pass");

    // The limit itself is accepted and survives a full write and read, so the refusal above begins
    // exactly one byte later.
    const std::string longest(kMaxProtectedPasswordBytes, 'z');
    ASSERT_TRUE(secrets.WriteSecretSetting("CONFIG", "PWD", longest));
    EXPECT_EQ(secrets.ReadSecretSetting("CONFIG", "PWD"), longest);
}

// ---- the key file ----

class SecretKeyFileTest : public ::testing::Test {
protected:
    SecretKeyOptions options() const {
        SecretKeyOptions o;
        o.configDir = dir();
        // Keeps the outcome independent of any keyring on the machine running the tests, so the
        // key can only come from the file.
        o.useSecretService = false;
        return o;
    }
    // Neither level exists at first, so loading must create both folders unless a test makes them
    // itself.
    fs::path dir() const { return tmp_ / "config" / "quibnet"; }
    fs::path keyFile() const { return dir() / kSecretKeyFileName; }

    test::TempDir tmp_;
};

TEST_F(SecretKeyFileTest, CreatesAPrivateKeyFileOnceAndReusesIt) {
    auto first = loadSecretKey(options());
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(first->source, SecretKeySource::KeyFile);
    EXPECT_EQ(first->note, "");
    EXPECT_EQ(modeOf(dir()), 0700u);
    EXPECT_EQ(modeOf(keyFile()), 0600u);
    EXPECT_EQ(fs::file_size(keyFile()), SecretKey::kBytes);
    const std::string raw = test::readFile(keyFile());
    // The file holds the raw key bytes with no header, encoding or line end, which is why its size
    // must equal kBytes exactly.
    EXPECT_EQ(raw, std::string(first->key->bytes.begin(), first->key->bytes.end()));
    EXPECT_NE(raw, std::string(SecretKey::kBytes, '\0'));

    auto second = loadSecretKey(options());
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_EQ(second->key->bytes, first->key->bytes);
    EXPECT_EQ(test::readFile(keyFile()), raw);
    // Only the key and the lock are left: no temporary.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir())) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted. The expected list must be
    // in sorted order too, which matters if either file name constant changes.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kSecretKeyLockFileName, kSecretKeyFileName}));
}

TEST_F(SecretKeyFileTest, AnExistingFolderOnlyReadableByOthersIsKept) {
    fs::create_directories(dir());
    // Mode 0755 lets others list the folder but not replace files in it, so the 0600 on the key
    // file is enough. Contrast the 0770 folder in the next test, which is refused.
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    auto loadedKey = loadSecretKey(options());
    ASSERT_TRUE(loadedKey) << loadedKey.error().text;
    EXPECT_EQ(modeOf(dir()), 0755u);
    EXPECT_EQ(modeOf(keyFile()), 0600u);
}

TEST_F(SecretKeyFileTest, RefusesAKeyFileItCannotTrustAndLeavesItAlone) {
    struct Case {
        const char* name;
        std::string content;
        mode_t mode;
        mode_t dirMode = 0700;
    };
    const std::string good(SecretKey::kBytes, 'k');
    // Each row breaks one condition and keeps the others valid, so a refusal can be traced to its
    // cause. A folder writable by the group is refused even with a good key file, because write
    // access to a folder allows its files to be replaced.
    const std::vector<Case> cases = {
        {"world-readable", good, 0644},
        {"group-readable", good, 0640},
        {"world-writable only", good, 0602},
        {"too short", std::string(SecretKey::kBytes - 1, 'k'), 0600},
        {"too long", good + "k", 0600},
        {"empty", "", 0600},
        {"folder writable by the group", good, 0600, 0770},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every row from an empty tree, so that no key, lock or folder mode carries over
        // from the row before.
        fs::remove_all(tmp_ / "config");
        fs::create_directories(dir());
        // The mode is set explicitly because the one given by create_directories depends on the
        // umask.
        ASSERT_EQ(::chmod(dir().c_str(), c.dirMode), 0);
        test::writeFile(keyFile(), c.content);
        ASSERT_EQ(::chmod(keyFile().c_str(), c.mode), 0);

        auto result = loadSecretKey(options());
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().text, "");
        // A refused file is neither repaired nor replaced. A new key in its place would make every
        // password saved under the old one unreadable.
        EXPECT_EQ(test::readFile(keyFile()), c.content);
        EXPECT_EQ(modeOf(keyFile()), c.mode);
    }
}

TEST_F(SecretKeyFileTest, RefusesAKeyFileThatIsALinkOrAFolder) {
    const fs::path elsewhere = tmp_ / "elsewhere.key";
    // The link's target is a well-formed key with mode 0600, so only the link itself can be the
    // reason for the refusal.
    test::writeFile(elsewhere, std::string(SecretKey::kBytes, 'k'));
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0600), 0);
    fs::create_directories(dir());
    fs::create_symlink(elsewhere, keyFile());
    EXPECT_FALSE(loadSecretKey(options()));

    // Removes the link and not its target, freeing the name for a folder.
    fs::remove(keyFile());
    fs::create_directory(keyFile());
    EXPECT_FALSE(loadSecretKey(options()));
}

// All loaders start with no key file present and may race to create it. If two of them each kept a
// key of their own, one would go on with a key the file does not hold, and passwords saved with it
// could not be opened at the next start.
TEST_F(SecretKeyFileTest, ConcurrentLoadersEndWithTheSameKey) {
    constexpr int kLoaders = 8;
    std::vector<std::future<Result<LoadedSecretKey>>> loaders;
    for (int i = 0; i < kLoaders; ++i) {
        loaders.push_back(loadSecretKeyAsync(options()));
    }
    std::optional<SecretKey> first;
    for (auto& loader : loaders) {
        auto result = loader.get();
        ASSERT_TRUE(result) << result.error().text;
        // The first result becomes the reference for the others; which loader actually created the
        // file does not matter.
        if (!first) {
            first = *result->key;
        }
        EXPECT_EQ(result->key->bytes, first->bytes);
    }
    const std::string raw = test::readFile(keyFile());
    EXPECT_EQ(raw, std::string(first->bytes.begin(), first->bytes.end()));
}

TEST_F(SecretKeyFileTest, AKeyKeptInTheKeyringIsNotReplacedByAKeyFile) {
    // The note says the keyring holds the key; without the keyring a new key file would orphan
    // every saved password, so loading fails instead and names the note to remove.
    fs::create_directories(dir());
    test::writeFile(dir() / kSecretKeyringNoteFileName, "kept in the keyring\n");
    auto result = loadSecretKey(options());
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().text.find(kSecretKeyringNoteFileName), std::string::npos) << result.error().text;
    EXPECT_FALSE(fs::exists(keyFile()));

    // An existing key file still wins over the note.
    fs::remove(dir() / kSecretKeyringNoteFileName);
    // With the note gone a key file may be created again. The note is then put back beside it, a
    // state that could not be reached with the note in place from the start.
    auto created = loadSecretKey(options());
    ASSERT_TRUE(created);
    test::writeFile(dir() / kSecretKeyringNoteFileName, "kept in the keyring\n");
    auto again = loadSecretKey(options());
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again->key->bytes, created->key->bytes);
}

TEST(SecretKeyDir, FollowsTheConfigHome) {
    // An optional without a value means the variable is unset, while "" means it is set but empty;
    // both lead to the same fallback.
    struct Case {
        std::optional<std::string> xdgConfigHome, home;
        std::string expected;  // "" for an error
    };
    // The config home counts only when it is an absolute path; an empty or relative one falls back
    // to .config under home. It works without home, and its trailing slash does not double the
    // separator. With neither usable, the result is an error and not a relative folder.
    const std::vector<Case> cases = {
        {"/x/cfg", "/home/u", "/x/cfg/quibnet"},
        {std::nullopt, "/home/u", "/home/u/.config/quibnet"},
        {"", "/home/u", "/home/u/.config/quibnet"},
        {"relative/cfg", "/home/u", "/home/u/.config/quibnet"},
        {"/x/cfg/", std::nullopt, "/x/cfg/quibnet"},
        {std::nullopt, std::nullopt, ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdgConfigHome.value_or("(unset)") + " " + c.home.value_or("(unset)"));
        // Both values are passed as arguments, so the rows run without changing the environment of
        // the test process.
        auto dir = secretKeyDirFor(c.xdgConfigHome, c.home);
        if (c.expected.empty()) {
            EXPECT_FALSE(dir);
        } else {
            ASSERT_TRUE(dir) << dir.error().text;
            EXPECT_EQ(dir->string(), c.expected);
        }
    }
}

}  // namespace
}  // namespace quibnet
