#include "keyring_entry.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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
constexpr const char* kNoAnswerText = "The keyring did not answer in time";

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

// One keyring operation's time: every D-Bus call of the operation is cancelled once it is up.
// libsecret's blocking calls turn a main context of their own, so the timer keeps its own thread.
class Operation {
 public:
  explicit Operation(Deadline end_by) : cancellable_(g_cancellable_new()) {
    try {
      timer_ = std::thread([this, end_by] {
        std::unique_lock lock(mu_);
        if (!finished_cv_.wait_until(lock, end_by, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
      });
    } catch (const std::system_error&) {
      g_cancellable_cancel(cancellable_);  // no bound, no call: the keyring counts as unavailable
    }
  }
  ~Operation() {
    {
      std::lock_guard lock(mu_);
      finished_ = true;
    }
    finished_cv_.notify_one();
    if (timer_.joinable()) timer_.join();
    g_object_unref(cancellable_);
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool ran_out() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  GCancellable* cancellable_;
  std::mutex mu_;  // guards finished_
  std::condition_variable finished_cv_;
  bool finished_ = false;
  std::thread timer_;
};

// Owns a GError filled in by a libsecret call of `operation`.
class ErrorSlot {
 public:
  explicit ErrorSlot(const Operation& operation) : operation_(operation) {}
  GError** out() { return &raw_; }
  ~ErrorSlot() {
    if (raw_) g_error_free(raw_);
  }
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  std::string text() const {
    if (operation_.ran_out()) return kNoAnswerText;
    return raw_ && raw_->message ? raw_->message : "Unknown keyring error";
  }

 private:
  const Operation& operation_;
  GError* raw_ = nullptr;
};

TablePtr attributes_of(const KeyringEntryNames& names) {
  TablePtr table{g_hash_table_new(g_str_hash, g_str_equal)};
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(names.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("username"), const_cast<char*>(names.account.c_str()));
  return table;
}

shell::Result<ServicePtr> connect(const Operation& op) {
  ErrorSlot error(op);
  // libsecret keeps the one proxy for the process; this takes a reference on it.
  ServicePtr service{secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, op.cancellable(), error.out())};
  if (!service) return shell::fail(error.text());
  return service;
}

// Every item with the entry's two attributes, locked ones included: a plain lookup skips locked
// items and would pass a locked keyring off as "no entry".
shell::Result<ItemList> find_items(const Operation& op, SecretService* service, const KeyringEntryNames& names) {
  ErrorSlot error(op);
  auto attributes = attributes_of(names);
  GList* found = secret_service_search_sync(service, &kSchema, attributes.get(), SECRET_SEARCH_ALL,
                                            op.cancellable(), error.out());
  if (*error.out()) return shell::fail(error.text());
  return ItemList{found};
}

// The items of the entry, or the failure; `op` bounds both calls.
shell::Result<ItemList> entry_items(const Operation& op, const KeyringEntryNames& names) {
  auto service = connect(op);
  if (!service) return shell::fail(service.error());
  return find_items(op, service->get(), names);
}

bool any_locked(GList* items) {
  for (GList* l = items; l; l = l->next)
    if (secret_item_get_locked(SECRET_ITEM(l->data))) return true;
  return false;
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

shell::Result<std::optional<std::string>> keyring_read(const KeyringEntry& entry, Deadline end_by) {
  Operation op(within(kKeyringLimit, end_by));
  auto items = entry_items(op, entry.names());
  if (!items) return shell::fail(items.error());
  if (!items->get()) return std::optional<std::string>();
  SecretItem* item = first_unlocked(items->get());
  if (!item) return shell::fail(kLockedText);

  ErrorSlot error(op);
  if (!secret_item_load_secret_sync(item, op.cancellable(), error.out())) return shell::fail(error.text());
  ValuePtr value{secret_item_get_secret(item)};
  if (!value) return shell::fail(kNoSecretText);
  // The bytes go up as they are, text or not: a damaged secret is a damaged record, which the
  // record's parser turns away, and must not stop a sign-out from deleting it.
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(bytes, length));
}

shell::Status keyring_write(const KeyringEntryNames& names, std::string_view secret, Deadline end_by) {
  auto entry = open_keyring_entry(names);
  if (!entry) return shell::fail(entry.error());
  Operation op(within(kKeyringLimit, end_by));
  auto service = connect(op);
  if (!service) return shell::fail(service.error());
  auto items = find_items(op, service->get(), names);
  if (!items) return shell::fail(items.error());

  const std::string text(secret);
  ValuePtr value{secret_value_new(text.c_str(), static_cast<gssize>(text.size()), "text/plain")};
  ErrorSlot error(op);
  if (items->get()) {
    // Replace the secret of the entry that is there, even one filed under another schema name.
    // Any further item under the same attributes goes, or a later read might find its stale text.
    if (any_locked(items->get())) return shell::fail(kLockedText);
    SecretItem* item = SECRET_ITEM(items->get()->data);
    if (!secret_item_set_secret_sync(item, value.get(), op.cancellable(), error.out()))
      return shell::fail(error.text());
    for (GList* l = items->get()->next; l; l = l->next) {
      ErrorSlot delete_error(op);
      if (!secret_item_delete_sync(SECRET_ITEM(l->data), op.cancellable(), delete_error.out()))
        return shell::fail(delete_error.text());
    }
    return {};
  }
  auto attributes = attributes_of(names);
  if (!secret_service_store_sync(service->get(), &kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 kItemLabel, value.get(), op.cancellable(), error.out()))
    return shell::fail(error.text());
  return {};
}

shell::Status keyring_delete(const KeyringEntryNames& names, Deadline end_by) {
  auto entry = open_keyring_entry(names);
  if (!entry) return shell::fail(entry.error());
  Operation op(within(kKeyringLimit, end_by));
  auto items = entry_items(op, names);
  if (!items) return shell::fail(items.error());
  // All or nothing: deleting the readable items and then failing on a locked one would leave the
  // locked text to come back as the record.
  if (any_locked(items->get())) return shell::fail(kLockedText);
  for (GList* l = items->get(); l; l = l->next) {
    ErrorSlot error(op);
    if (!secret_item_delete_sync(SECRET_ITEM(l->data), op.cancellable(), error.out())) return shell::fail(error.text());
  }
  return {};
}

}  // namespace varni::signin
