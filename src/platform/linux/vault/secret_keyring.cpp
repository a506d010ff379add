#include "platform/linux/vault/secret_keyring.h"

#include <libsecret/secret.h>

#include <memory>

#include "base/build_facts.h"
#include "base/c_ptr.h"
#include "platform/linux/glib_ptr.h"

namespace vantro {

namespace {

// Items are matched by this schema's name as well as by service and account.
const SecretSchema kSchema = {
    build::keyring_schema,
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

using ValuePtr = CPtr<SecretValue, secret_value_unref>;
using ServicePtr = GPtr<SecretService>;
using TablePtr = CPtr<GHashTable, g_hash_table_unref>;

// The service's own description, without the D-Bus error name in front.
Failure keyring_failure(GError* raw) {
  GErrorPtr error(raw);
  if (g_dbus_error_is_remote_error(error.get())) g_dbus_error_strip_remote_error(error.get());
  return fail(error->message);
}

// A lookup that finds nothing answers the same way when the item exists but
// stayed locked (the unlock prompt was dismissed or could not be shown). A
// locked item, or a locked default collection (whose items a locked keyring
// may not even list), means the answer is unknown: a failure, not "nothing".
Result<bool> locked_out(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  ServicePtr secrets(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
  if (!secrets) return keyring_failure(error);
  TablePtr attributes(
      secret_attributes_build(&kSchema, "service", service.c_str(), "account", account.c_str(), nullptr));
  GObjectListPtr items(
      secret_service_search_sync(secrets.get(), &kSchema, attributes.get(), SECRET_SEARCH_ALL, nullptr, &error));
  if (error) return keyring_failure(error);
  for (GList* item = items.get(); item; item = item->next) {
    if (secret_item_get_locked(SECRET_ITEM(item->data))) return true;
  }
  GPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      secrets.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  if (error) return keyring_failure(error);
  return collection && secret_collection_get_locked(collection.get());
}

}  // namespace

Result<std::optional<std::string>> SecretKeyring::read(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  ValuePtr value(secret_password_lookup_binary_sync(&kSchema, nullptr, &error, "service", service.c_str(),
                                                    "account", account.c_str(), nullptr));
  if (error) return keyring_failure(error);
  if (!value) {
    auto locked = locked_out(service, account);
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
  const gboolean removed = secret_password_clear_sync(&kSchema, nullptr, &error, "service", service.c_str(),
                                                      "account", account.c_str(), nullptr);
  if (error) return keyring_failure(error);
  if (removed) return {};
  // FALSE without an error: nothing was removed. Either nothing is stored,
  // or the item is there but hidden in a locked collection, and then the
  // token is still stored: a failure, not a sign-out.
  auto locked = locked_out(service, account);
  if (!locked) return fail(locked.error());
  if (locked.value()) return fail("the keyring is locked");
  return {};
}

}  // namespace vantro
