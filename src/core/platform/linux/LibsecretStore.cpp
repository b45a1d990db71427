// GLib's headers use "signals" as a member name, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "platform/SecretStore.h"

#include <utility>

namespace platform {

namespace {

using Status = SecretResult::Status;

// The entry with the null name ends the attribute list. The object is static, so the returned
// pointer stays valid for the whole run.
const SecretSchema* schema() {
    // DONT_MATCH_NAME: items written by other tools (secret-tool) with the same two
    // attributes are the same item.
    static const SecretSchema value = {"com.orvanta.TutorlensOverlay.Session",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

// Owns the error a GLib call may set. GLib expects the pointer to be null when a call starts, so a
// holder can serve several calls only if the first failure ends the sequence, as in add().
struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() {
        if (error) g_error_free(error);
    }
    [[nodiscard]] QString message() const {
        // A call can fail without setting an error, hence the fallback text.
        return error ? QString::fromUtf8(error->message) : QStringLiteral("unknown keyring error");
    }
};

// Drops one reference at the end of the scope. Use it only for calls that hand over a reference,
// and do not copy it: both copies would release the same one.
template <class T>
struct GObjectPtr {
    T* object = nullptr;
    ~GObjectPtr() {
        if (object) g_object_unref(object);
    }
};

// The attributes that identify an item, in the form libsecret takes. Keys are string literals and
// are not freed; values are freed with the table.
struct AttributeTable {
    GHashTable* table;
    explicit AttributeTable(const SecretKey& key)
        : table(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free)) {
        // The UTF-8 temporary dies at the end of this statement, so the table needs its own copy.
        g_hash_table_insert(table, const_cast<char*>("service"), g_strdup(key.service.toUtf8().constData()));
        g_hash_table_insert(table, const_cast<char*>("account"), g_strdup(key.account.toUtf8().constData()));
    }
    ~AttributeTable() { g_hash_table_unref(table); }
    AttributeTable(const AttributeTable&) = delete;
    AttributeTable& operator=(const AttributeTable&) = delete;
};

SecretResult failure(Status status, const QString& message) {
    return SecretResult{status, {}, message};
}

class LibsecretStore final : public SecretStore {
public:
    // Returns the first match that is unlocked and has a secret. Locked is reported only when no
    // match could be read and at least one was locked: with one locked and one readable item, the
    // caller still gets the secret.
    SecretResult lookup(const SecretKey& key) override {
        Search search = find(key, true);
        if (!search.result.isOk()) return search.result;
        for (GList* it = search.items; it; it = it->next) {
            auto* item = static_cast<SecretItem*>(it->data);
            if (secret_item_get_locked(item)) continue;
            SecretValue* value = secret_item_get_secret(item);
            if (!value) continue;
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // Copies the bytes by length, so zero bytes survive and the result stays valid after
            // the value is released on the next line.
            QByteArray secret(bytes, static_cast<qsizetype>(length));
            secret_value_unref(value);
            return SecretResult{Status::ok, secret, {}};
        }
        return failure(
            search.sawLocked ? Status::locked : Status::notFound,
            search.sawLocked ? QStringLiteral("the keyring is locked") : QStringLiteral("no such item"));
    }

    // Changes an existing item and never creates one; a missing item gives notFound, which tells
    // the caller that add() is needed.
    SecretResult update(const SecretKey& key, const QByteArray& secret) override {
        Search search = find(key, false);
        if (!search.result.isOk()) return search.result;
        if (!search.items) return failure(Status::notFound, QStringLiteral("no such item"));
        // Borrowed from the list: the item lives only as long as `search` does.
        auto* item = static_cast<SecretItem*>(search.items->data);
        if (secret_item_get_locked(item))
            return failure(Status::locked, QStringLiteral("the keyring is locked"));
        // The value takes its own copy of the secret, and the reference held here is released
        // after the call whether or not it succeeded.
        SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
        GErrorHolder error;
        const gboolean ok = secret_item_set_secret_sync(item, value, nullptr, &error.error);
        secret_value_unref(value);
        if (!ok) return failure(Status::failed, error.message());
        return SecretResult{Status::ok, {}, {}};
    }

    // Works in three steps, each needing the one before: reach the service, find the default
    // collection, create the item there. Each failure returns at once, so `error` is still null
    // when the next call starts.
    SecretResult add(const SecretKey& key, const QString& label, const QByteArray& secret) override {
        GErrorHolder error;
        GObjectPtr<SecretService> service{
            secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error.error)};
        if (!service.object) return failure(Status::unavailable, error.message());
        GObjectPtr<SecretCollection> collection{secret_collection_for_alias_sync(
            service.object, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error.error)};
        if (!collection.object) {
            // A null collection with no error means that the default alias points to nothing,
            // which is a different case from a failed call.
            if (error.error) return failure(Status::failed, error.message());
            return failure(Status::unavailable, QStringLiteral("there is no default keyring"));
        }
        // Writing into a locked collection would make the keyring ask for its password.
        if (secret_collection_get_locked(collection.object)) {
            return failure(Status::locked, QStringLiteral("the keyring is locked"));
        }
        AttributeTable attributes(key);
        SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
        // With REPLACE, an item that has the same attributes is overwritten, so adding the same
        // key twice leaves one item.
        GObjectPtr<SecretItem> item{
            secret_item_create_sync(collection.object, schema(), attributes.table, label.toUtf8().constData(),
                                    value, SECRET_ITEM_CREATE_REPLACE, nullptr, &error.error)};
        secret_value_unref(value);
        if (!item.object) return failure(Status::failed, error.message());
        return SecretResult{Status::ok, {}, {}};
    }

    // Deletes every match, not just the first. It stops at the first failure, and items deleted
    // before that stay deleted.
    SecretResult remove(const SecretKey& key) override {
        Search search = find(key, false);
        if (!search.result.isOk()) return search.result;
        if (!search.items) return failure(Status::notFound, QStringLiteral("no such item"));
        for (GList* it = search.items; it; it = it->next) {
            // A fresh holder for each pass, so each deletion starts with a null error.
            GErrorHolder error;
            if (!secret_item_delete_sync(static_cast<SecretItem*>(it->data), nullptr, &error.error)) {
                return failure(Status::failed, error.message());
            }
        }
        return SecretResult{Status::ok, {}, {}};
    }

private:
    // Outcome of find(). It owns the list and a reference to each item in it, so item pointers
    // must not outlive it. An ok result with null `items` means that nothing matched.
    struct Search {
        SecretResult result;
        GList* items = nullptr;
        bool sawLocked = false;
        Search() = default;
        Search(const Search&) = delete;
        Search& operator=(const Search&) = delete;
        // Empties the source, so that the list is freed once when find() returns its Search by
        // value.
        Search(Search&& other) noexcept
            : result(std::move(other.result)),
              items(std::exchange(other.items, nullptr)),
              sawLocked(other.sawLocked) {}
        ~Search() {
            if (items) g_list_free_full(items, g_object_unref);
        }
    };

    // Never passes SECRET_SEARCH_UNLOCK: a locked item stays locked and reads as absent.
    static Search find(const SecretKey& key, bool loadSecrets) {
        Search search;
        GErrorHolder error;
        GObjectPtr<SecretService> service{
            secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error.error)};
        if (!service.object) {
            search.result = failure(Status::unavailable, error.message());
            return search;
        }
        AttributeTable attributes(key);
        // ALL is needed because a search otherwise stops at one match. Secrets are loaded only for
        // lookup(); update() and remove() need just the items.
        const auto flags = static_cast<SecretSearchFlags>(
            SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
        search.items = secret_service_search_sync(service.object, schema(), attributes.table, flags, nullptr,
                                                  &error.error);
        // Tested through the error and not the list, because a null list is also the normal answer
        // when nothing matches.
        if (error.error) {
            search.result = failure(Status::unavailable, error.message());
            return search;
        }
        for (GList* it = search.items; it; it = it->next) {
            if (secret_item_get_locked(static_cast<SecretItem*>(it->data))) search.sawLocked = true;
        }
        search.result = SecretResult{Status::ok, {}, {}};
        return search;
    }
};

}  // namespace

std::unique_ptr<SecretStore> makeLibsecretStore() {
    return std::make_unique<LibsecretStore>();
}

}  // namespace platform
