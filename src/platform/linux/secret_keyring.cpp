#include "platform/linux/secret_keyring.h"

#include <libsecret/secret.h>

#include <memory>

namespace vantro {

namespace {

// Items are matched by this schema's name as well as by service and account.
const SecretSchema kSchema = {
    "com.vantro.desktop.Session",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ValueDeleter {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ObjectListDeleter {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;
using ServicePtr = std::unique_ptr<SecretService, ObjectDeleter>;
using TablePtr = std::unique_ptr<GHashTable, TableDeleter>;
using ObjectList = std::unique_ptr<GList, ObjectListDeleter>;

// The service's own description, without the D-Bus error name in front.
Failure keyring_failure(GError* raw) {
  ErrorPtr error(raw);
  if (g_dbus_error_is_remote_error(error.get())) g_dbus_error_strip_remote_error(error.get());
  return fail(error->message);
}

// A lookup that finds nothing also answers that way when the item exists but
// its collection stayed locked (the unlock prompt was dismissed or could not
// be shown). Searching without unlocking tells the two apart.
Result<bool> locked_item_exists(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  ServicePtr secrets(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
  if (!secrets) return keyring_failure(error);
  TablePtr attributes(
      secret_attributes_build(&kSchema, "service", service.c_str(), "account", account.c_str(), nullptr));
  ObjectList items(
      secret_service_search_sync(secrets.get(), &kSchema, attributes.get(), SECRET_SEARCH_ALL, nullptr, &error));
  if (error) return keyring_failure(error);
  for (GList* item = items.get(); item; item = item->next) {
    if (secret_item_get_locked(SECRET_ITEM(item->data))) return true;
  }
  return false;
}

}  // namespace

Result<std::optional<std::string>> SecretKeyring::read(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  ValuePtr value(secret_password_lookup_binary_sync(&kSchema, nullptr, &error, "service", service.c_str(),
                                                    "account", account.c_str(), nullptr));
  if (error) return keyring_failure(error);
  if (!value) {
    auto locked = locked_item_exists(service, account);
    if (!locked) return fail(locked.error());
    if (locked.value()) return fail("the keyring is locked");
    return std::optional<std::string>{};
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>{std::string(bytes, length)};
}

Result<void> SecretKeyring::write(const std::string& service, const std::string& account,
                                  const std::string& secret) {
  // Copied into the library's non-pageable memory, which it wipes on release.
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* error = nullptr;
  // Replaces the item with the same attributes, or creates it.
  const gboolean stored =
      secret_password_store_binary_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label_.c_str(), value.get(), nullptr,
                                        &error, "service", service.c_str(), "account", account.c_str(), nullptr);
  if (error) return keyring_failure(error);
  if (!stored) return fail("the keyring did not store the item");
  return {};
}

Result<void> SecretKeyring::erase(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  // FALSE without an error means there was nothing to remove.
  secret_password_clear_sync(&kSchema, nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                             nullptr);
  if (error) return keyring_failure(error);
  return {};
}

}  // namespace vantro
