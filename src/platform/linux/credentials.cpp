// Secret Service through libsecret. Items carry the app's own schema, so a lookup never
// matches another program's items even when their attributes look alike.
#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include "base/text.hpp"

namespace tavro::platform {
namespace {

const SecretSchema* schema() {
    // Built once and kept for the life of the process, so the returned pointer stays valid. The
    // zeroed attributes after the second end the list.
    static const SecretSchema s = [] {
        SecretSchema out{};
        out.name = "app.tavro.desktop.Credential";
        out.flags = SECRET_SCHEMA_NONE;
        out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return out;
    }();
    return &s;
}

// The attributes that name one secret; the table borrows the texts.
struct Attributes {
    // The keys must match the attribute names in schema(). The table has no free functions, so
    // both strings must outlive it, and the casts only satisfy the untyped insert.
    Attributes(const std::string& service, const std::string& account)
        : table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table, const_cast<char*>("service"),
                            const_cast<char*>(service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"),
                            const_cast<char*>(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* table;
};

// Errors of reaching the store (no session bus, nobody owning the Secret Service name, a
// service that cannot be started) versus errors the store itself reports.
bool unreachable(const GError* e) {
    // This includes G_IO_ERROR_CANCELLED, so a call ended by cancel_all reports NoAccess, the same
    // fault as one refused by exiting().
    if (e->domain == G_IO_ERROR) return true;
    // Codes have meaning only within their domain, so the domain is settled before the switch.
    if (e->domain != G_DBUS_ERROR) return false;
    switch (e->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
    }
}

// Takes ownership of e and frees it, after copying its message. A null e yields the general
// Failure.
CredentialError take_error(GError* e) {
    CredentialError out{CredentialFault::Failure, "Secret Service error"};
    if (e) {
        const std::string message = e->message ? e->message : "unknown error";
        if (unreachable(e)) {
            out = {CredentialFault::NoAccess,
                   fmt::format("no Secret Service answers on the session bus ({})", message)};
        } else {
            out = {CredentialFault::Failure, fmt::format("Secret Service: {}", message)};
        }
        g_error_free(e);
    }
    return out;
}

CredentialError exiting() {
    return {CredentialFault::NoAccess, "the application is exiting"};
}

}  // namespace

// One cancellable is shared by all calls of the store and never reset, so cancelling is final.
struct CredentialStore::Impl {
    GCancellable* cancel = g_cancellable_new();
    ~Impl() { g_object_unref(cancel); }
};

CredentialStore::CredentialStore() : impl_(std::make_unique<Impl>()) {}
CredentialStore::~CredentialStore() = default;

// Must be called from another thread to end a waiting call, since read, write and remove block
// their caller. The flag it sets is also what they test before starting.
void CredentialStore::cancel_all() {
    g_cancellable_cancel(impl_->cancel);
}

std::variant<std::string, CredentialError> CredentialStore::read(const std::string& service,
                                                                 const std::string& account) {
    if (g_cancellable_is_cancelled(impl_->cancel)) return exiting();
    Attributes attrs(service, account);
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookupv_binary_sync(schema(), attrs.table, impl_->cancel, &error);
    // A null value can mean an error or no match, so the error is tested first; only then does
    // null mean NoEntry.
    if (error) return take_error(error);
    if (!value) return CredentialError{CredentialFault::NoEntry, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to value, so they are copied before it is released. The explicit length
    // keeps any zero bytes inside the secret.
    std::string secret(bytes, length);
    secret_value_unref(value);  // libsecret wipes its copy
    if (!text::is_valid_utf8(secret)) {
        // The rejected copy is wiped before its memory is freed; the compiler may drop a plain
        // memset here, but not this call.
        explicit_bzero(secret.data(), secret.size());
        return CredentialError{CredentialFault::BadEncoding, {}};
    }
    return secret;
}

// The schema, service and account decide which item is replaced. The label is only the text shown
// for it, so a different label does not create a second item.
std::optional<CredentialError> CredentialStore::write(const std::string& service,
                                                      const std::string& account,
                                                      const std::string& label,
                                                      std::string_view secret) {
    if (g_cancellable_is_cancelled(impl_->cancel)) return exiting();
    Attributes attrs(service, account);
    // The length is passed along because a string_view need not end in a zero byte.
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    secret_password_storev_binary_sync(schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                       label.c_str(), value, impl_->cancel, &error);
    // Released before the error test, so both outcomes free it.
    secret_value_unref(value);
    if (error) return take_error(error);
    return std::nullopt;
}

std::optional<CredentialError> CredentialStore::remove(const std::string& service,
                                                       const std::string& account) {
    if (g_cancellable_is_cancelled(impl_->cancel)) return exiting();
    Attributes attrs(service, account);
    GError* error = nullptr;
    // False covers both a failure and nothing to remove; the error tells them apart, so it is
    // looked at first.
    gboolean removed = secret_password_clearv_sync(schema(), attrs.table, impl_->cancel, &error);
    if (error) return take_error(error);
    if (!removed) return CredentialError{CredentialFault::NoEntry, {}};
    return std::nullopt;
}

}  // namespace tavro::platform
