// quibnet-keyring: finds the key of the saved passwords in the user's Secret Service, or stores a
// new one there, and hands it to the key store that started it through its standard output (see
// KeyringProtocol.h). It never prompts: locked items stay locked, and a new item goes only into
// an existing, unlocked default collection (creating or unlocking one would ask for a password).

#include <libsecret/secret.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <sys/prctl.h>
#include <unistd.h>

#include "keyring/KeyringProtocol.h"
#include "platform/SecretKeyStore.h"

namespace quibnet::keyring {
namespace {

// The keyring item that holds the key. The value is the 32 raw bytes.
constexpr const char* kSchemaName = "org.quibnet.SettingsKey";
constexpr const char* kAttrApplication = "application";
constexpr const char* kAttrApplicationValue = "quibnet";
constexpr const char* kAttrPurpose = "purpose";
constexpr const char* kAttrPurposeValue = "settings-key";
constexpr const char* kItemLabel = "Quibnet settings key";
constexpr const char* kItemContentType = "application/octet-stream";
constexpr const char* kDefaultCollectionAlias = "default";

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GHashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct GListFreeObjects {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

struct Answer {
    Outcome outcome = Outcome::Unavailable;
    std::optional<SecretKey> key;
    std::string note;  // why it was not used
};

SecretSchema keySchema() {
    SecretSchema schema{};
    schema.name = kSchemaName;
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {kAttrApplication, SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {kAttrPurpose, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

std::unique_ptr<GHashTable, GHashTableUnref> keyAttributes() {
    // The strings are constants: the table neither copies nor frees them.
    std::unique_ptr<GHashTable, GHashTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>(kAttrApplication), const_cast<char*>(kAttrApplicationValue));
    g_hash_table_insert(table.get(), const_cast<char*>(kAttrPurpose), const_cast<char*>(kAttrPurposeValue));
    return table;
}

Answer unavailable(GError* raw) {
    GErrorPtr error(raw);
    return {Outcome::Unavailable, std::nullopt,
            std::string("the Secret Service is not available: ") + (error ? error->message : "no reason")};
}

Answer askKeyring() {
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    if (!bus) {
        return unavailable(raw);
    }
    // GLib ends the process when its shared session connection closes: the answer must still
    // be written.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    GObjectPtr<SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    if (!service) {
        return unavailable(raw);
    }
    const SecretSchema schema = keySchema();
    const auto attributes = keyAttributes();
    std::unique_ptr<GList, GListFreeObjects> items(secret_service_search_sync(
        service.get(), &schema, attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &raw));
    if (raw != nullptr) {
        return unavailable(raw);
    }

    // Of several items (two stores raced before the lock existed, or another machine's copy),
    // the oldest wins, so every loader makes the same choice.
    std::optional<SecretKey> best;
    guint64 bestCreated = 0;
    std::string bestPath;
    bool sawLocked = false;
    std::string damaged;
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            sawLocked = true;
            continue;
        }
        std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(item));
        gsize length = 0;
        const gchar* bytes = value ? secret_value_get(value.get(), &length) : nullptr;
        if (bytes == nullptr || length != SecretKey::kBytes) {
            damaged = std::to_string(length) + " bytes instead of " + std::to_string(SecretKey::kBytes);
            continue;
        }
        const guint64 created = secret_item_get_created(item);
        const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        if (!best || created < bestCreated || (created == bestCreated && path < bestPath)) {
            best.emplace();
            std::memcpy(best->bytes.data(), bytes, SecretKey::kBytes);
            bestCreated = created;
            bestPath = path;
        }
    }
    if (best) {
        return {Outcome::Found, best, ""};
    }
    if (sawLocked) {
        return {Outcome::Refused, std::nullopt, "the settings key is in a locked keyring; unlock it and start again"};
    }
    if (!damaged.empty()) {
        return {Outcome::Refused, std::nullopt,
                "the settings key in the keyring is damaged (" + damaged + "); remove the item \"" + kItemLabel +
                    "\" to start with a new key"};
    }

    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(service.get(), kDefaultCollectionAlias,
                                                                             SECRET_COLLECTION_NONE, nullptr, &raw));
    if (raw != nullptr) {
        return unavailable(raw);
    }
    if (!collection) {
        return {Outcome::Unavailable, std::nullopt, "the Secret Service has no default keyring"};
    }
    if (secret_collection_get_locked(collection.get())) {
        return {Outcome::Unavailable, std::nullopt, "the default keyring is locked"};
    }
    SecretKey key;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    std::unique_ptr<SecretValue, SecretValueUnref> value(secret_value_new(
        reinterpret_cast<const gchar*>(key.bytes.data()), static_cast<gssize>(key.bytes.size()), kItemContentType));
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), &schema, attributes.get(), kItemLabel,
                                                        value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &raw));
    if (!item) {
        return unavailable(raw);
    }
    return {Outcome::Stored, key, ""};
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace
}  // namespace quibnet::keyring

int main() {
    using namespace quibnet::keyring;
    // Nobody left to answer: end with the key store rather than wait out GDBus's 25 s per call.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // It holds the key: no core file, and no other process of the user reads its memory.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    Answer answer;
    if (sodium_init() < 0) {
        answer.note = "the encryption library could not start";
    } else {
        answer = askKeyring();
    }
    // One buffer, one write: the key store reads up to the end of the pipe.
    unsigned char message[kMaxAnswerBytes];
    std::size_t size = 0;
    message[size++] = static_cast<unsigned char>(answer.outcome);
    if (answer.key) {
        std::memcpy(message + size, answer.key->bytes.data(), quibnet::SecretKey::kBytes);
        size += quibnet::SecretKey::kBytes;
    }
    const std::size_t noteBytes = std::min(answer.note.size(), sizeof message - size);
    std::memcpy(message + size, answer.note.data(), noteBytes);
    size += noteBytes;
    const bool written = writeAll(STDOUT_FILENO, message, size);
    sodium_memzero(message, sizeof message);
    return written ? 0 : 1;
}
