#include "keyring_entry.hpp"

#include <memory>

#include <glib.h>
#include <libsecret/secret.h>

namespace varni::signin {
namespace {

// Our own schema name is written with new items; lookups ignore it so that an item filed by any
// app under the same two attributes is the same entry.
const SecretSchema kSchema = {
    "io.varni.desktop.SharedSignin",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

constexpr const char* kItemLabel = "Varni desktop shared sign-in";
constexpr const char* kLockedText = "The keyring collection that holds the entry is locked";
constexpr const char* kNoSecretText = "The keyring entry's secret could not be loaded";

struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct TableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

// Owns a GError filled in by a libsecret call.
class ErrorSlot {
 public:
  GError** out() { return &raw_; }
  ~ErrorSlot() {
    if (raw_) g_error_free(raw_);
  }
  std::string text() const { return raw_ && raw_->message ? raw_->message : "Unknown keyring error"; }

 private:
  GError* raw_ = nullptr;
};

TablePtr attributes_of(const KeyringEntryNames& names) {
  TablePtr table{g_hash_table_new(g_str_hash, g_str_equal)};
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(names.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("username"), const_cast<char*>(names.account.c_str()));
  return table;
}

shell::Result<ServicePtr> connect() {
  ErrorSlot error;
  // libsecret keeps the one proxy for the process; this takes a reference on it.
  ServicePtr service{secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out())};
  if (!service) return shell::fail(error.text());
  return service;
}

// Every item with the entry's two attributes, locked ones included: a plain lookup skips locked
// items and would pass a locked keyring off as "no entry".
shell::Result<ItemList> find_items(SecretService* service, const KeyringEntryNames& names) {
  ErrorSlot error;
  auto attributes = attributes_of(names);
  GList* found = secret_service_search_sync(service, &kSchema, attributes.get(), SECRET_SEARCH_ALL,
                                            nullptr, error.out());
  if (*error.out()) return shell::fail(error.text());
  return ItemList{found};
}

SecretItem* first_unlocked(GList* items) {
  for (GList* l = items; l; l = l->next)
    if (!secret_item_get_locked(SECRET_ITEM(l->data))) return SECRET_ITEM(l->data);
  return nullptr;
}

}  // namespace

KeyringEntryNames keyring_entry_names() { return {"varni.desktop.signin", "shared"}; }

shell::Result<KeyringEntry> open_keyring_entry(const KeyringEntryNames& names) {
  // Attribute values travel as D-Bus strings: UTF-8 without NUL.
  for (const std::string* name : {&names.service, &names.account})
    if (name->empty() || !g_utf8_validate(name->data(), static_cast<gssize>(name->size()), nullptr))
      return shell::fail("Invalid keyring entry name");
  return KeyringEntry(names);
}

shell::Result<std::optional<std::string>> keyring_read(const KeyringEntry& entry) {
  auto service = connect();
  if (!service) return shell::fail(service.error());
  auto items = find_items(service->get(), entry.names());
  if (!items) return shell::fail(items.error());
  if (!items->get()) return std::optional<std::string>();
  SecretItem* item = first_unlocked(items->get());
  if (!item) return shell::fail(kLockedText);

  ErrorSlot error;
  if (!secret_item_load_secret_sync(item, nullptr, error.out())) return shell::fail(error.text());
  ValuePtr value{secret_item_get_secret(item)};
  if (!value) return shell::fail(kNoSecretText);
  // The bytes go up as they are, text or not: a damaged secret is a damaged record, which the
  // record's parser turns away, and must not stop a sign-out from deleting it.
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(bytes, length));
}

shell::Status keyring_write(const KeyringEntryNames& names, std::string_view secret) {
  auto entry = open_keyring_entry(names);
  if (!entry) return shell::fail(entry.error());
  auto service = connect();
  if (!service) return shell::fail(service.error());
  auto items = find_items(service->get(), names);
  if (!items) return shell::fail(items.error());

  const std::string text(secret);
  ValuePtr value{secret_value_new(text.c_str(), static_cast<gssize>(text.size()), "text/plain")};
  ErrorSlot error;
  if (items->get()) {
    // Replace the secret of the entry that is there, even one filed under another schema name.
    // Any further item under the same attributes goes, or a later read might find its stale text.
    for (GList* l = items->get(); l; l = l->next)
      if (secret_item_get_locked(SECRET_ITEM(l->data))) return shell::fail(kLockedText);
    SecretItem* item = SECRET_ITEM(items->get()->data);
    if (!secret_item_set_secret_sync(item, value.get(), nullptr, error.out())) return shell::fail(error.text());
    for (GList* l = items->get()->next; l; l = l->next) {
      ErrorSlot delete_error;
      if (!secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, delete_error.out()))
        return shell::fail(delete_error.text());
    }
    return {};
  }
  auto attributes = attributes_of(names);
  if (!secret_service_store_sync(service->get(), &kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 kItemLabel, value.get(), nullptr, error.out()))
    return shell::fail(error.text());
  return {};
}

shell::Status keyring_delete(const KeyringEntryNames& names) {
  auto entry = open_keyring_entry(names);
  if (!entry) return shell::fail(entry.error());
  auto service = connect();
  if (!service) return shell::fail(service.error());
  auto items = find_items(service->get(), names);
  if (!items) return shell::fail(items.error());
  for (GList* l = items->get(); l; l = l->next) {
    SecretItem* item = SECRET_ITEM(l->data);
    if (secret_item_get_locked(item)) return shell::fail(kLockedText);
    ErrorSlot error;
    if (!secret_item_delete_sync(item, nullptr, error.out())) return shell::fail(error.text());
  }
  return {};
}

}  // namespace varni::signin
