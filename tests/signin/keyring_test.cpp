// Runs under with_session_bus.sh: a private session bus with gnome-keyring ("keyring") or
// with no Secret Service at all ("bare").
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <libsecret/secret.h>

#include "keyring_entry.hpp"
#include "shared_record.hpp"
#include "stopped_keyring.hpp"

namespace varni::signin {
namespace {

// The version 1 record that the tests store and read back. The locked-keyring test searches error
// messages for the start of its token, so a new token text needs the same change in those
// searches.
const std::string kRecordText =
    R"({"v":1,"user_id":"user-1","refresh_token":"secret-refresh-token-0123","updated_at":1700000000000})";

// Another app's item under the same two attributes but its own schema name.
const SecretSchema kForeignSchema = {
    "org.example.OtherApp", SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
// A second foreign schema is needed because libsecret files the schema name as one more attribute.
// Storing under this one adds an item beside the one under kForeignSchema, although service and
// username are equal.
const SecretSchema kThirdSchema = {
    "org.example.ThirdApp", SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Files an item under the entry's two attributes the way another app might, with any bytes.
void file_foreign_item(const SecretSchema& schema, const std::string& secret, const char* content_type) {
  GError* error = nullptr;
  // The table has no destroy functions and only borrows its keys and values, so string literals
  // can go in with their const cast away.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("varni.desktop.signin"));
  g_hash_table_insert(attributes, const_cast<char*>("username"), const_cast<char*>("shared"));
  // secret_password_store_sync takes a C string and files it as text. A SecretValue carries an
  // explicit length and a content type of the caller's choice, which the test with bytes that are
  // not text needs.
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), content_type);
  const bool stored = secret_service_store_sync(nullptr, &schema, attributes, SECRET_COLLECTION_DEFAULT, "other app",
                                                value, nullptr, &error);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  EXPECT_TRUE(stored) << (error ? error->message : "");
  if (error) g_error_free(error);
}

// The secrets of every item carrying the entry's attributes, seen straight through libsecret.
std::vector<std::string> stored_secrets() {
  GError* error = nullptr;
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("varni.desktop.signin"));
  g_hash_table_insert(attributes, const_cast<char*>("username"), const_cast<char*>("shared"));
  // With no schema given, the search matches on the two attributes alone, whatever schema name an
  // item carries. SECRET_SEARCH_ALL asks for every match instead of the first, which the checks on
  // the number of items depend on.
  GList* items = secret_service_search_sync(nullptr, nullptr, attributes,
                                     static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                     nullptr, &error);
  g_hash_table_unref(attributes);
  std::vector<std::string> secrets;
  if (error) {
    // A failed search also returns an empty list, so it is recorded as a failure here; otherwise a
    // test that expects no items would pass on an error.
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return secrets;
  }
  for (GList* l = items; l; l = l->next) {
    SecretValue* value = secret_item_get_secret(SECRET_ITEM(l->data));
    gsize length = 0;
    const gchar* bytes = value ? secret_value_get(value, &length) : nullptr;
    // An item without a loaded secret still gets a place in the list, so the number of items stays
    // right. The length is passed on because the bytes may hold a zero.
    secrets.push_back(bytes ? std::string(bytes, length) : "<no secret>");
    if (value) secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  return secrets;
}

// Opening and reading can each fail, and both errors come out through the one Result. Callers see
// an error, a success holding nullopt for no entry, or the stored bytes.
shell::Result<std::optional<std::string>> read_entry() {
  auto entry = open_keyring_entry(keyring_entry_names());
  if (!entry) return shell::fail(entry.error());
  return keyring_read(*entry);
}

// The helpers above spell these two values out as literals. If the names changed without them, the
// helpers would look at a different entry from the one under test.
TEST(UnlockedKeyring, EntryNames) {
  const auto names = keyring_entry_names();
  EXPECT_EQ(names.service, "varni.desktop.signin");
  EXPECT_EQ(names.account, "shared");
}

TEST(UnlockedKeyring, StoreReadStoreAgainDelete) {
  const auto names = keyring_entry_names();
  auto empty = read_entry();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, std::nullopt);
  auto none = read_shared_record_json(names);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, std::nullopt);

  ASSERT_TRUE(keyring_write(names, "first text"));
  auto first = read_entry();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "first text");

  ASSERT_TRUE(keyring_write(names, kRecordText));
  // A list of exactly one element shows that the second write replaced the first text and added no
  // item beside it.
  EXPECT_EQ(stored_secrets(), std::vector<std::string>{kRecordText});
  auto record = read_shared_record_json(names);
  ASSERT_TRUE(record) << record.error();
  ASSERT_TRUE(record->has_value());
  EXPECT_EQ((*record)->user_id, "user-1");
  EXPECT_EQ((*record)->updated_at, 1700000000000);

  auto deleted = keyring_delete(names);
  EXPECT_TRUE(deleted) << deleted.error();
  auto again = keyring_delete(names);
  EXPECT_TRUE(again) << again.error();
  EXPECT_TRUE(stored_secrets().empty());
}

TEST(UnlockedKeyring, DamagedRecordIsNoRecord) {
  const auto names = keyring_entry_names();
  // Valid JSON that differs from kRecordText in two ways: v is 2 and updated_at is absent. The
  // reader must report no record, not an error.
  ASSERT_TRUE(keyring_write(names, R"({"v":2,"user_id":"u","refresh_token":"abcdefghijklmnop"})"));
  auto record = read_shared_record_json(names);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(*record, std::nullopt);
  ASSERT_TRUE(keyring_delete(names));
}

TEST(UnlockedKeyring, ItemFiledByAnotherAppIsTheSameEntry) {
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_sync(&kForeignSchema, SECRET_COLLECTION_DEFAULT, "other app", "from elsewhere",
                                         nullptr, &error, "service", "varni.desktop.signin", "username", "shared",
                                         nullptr))
      << (error ? error->message : "");
  auto seen = read_entry();
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(*seen, "from elsewhere");

  // This write must replace the item filed under the other schema. If it matched on a schema name
  // of its own, stored_secrets would list both texts.
  ASSERT_TRUE(keyring_write(keyring_entry_names(), "ours now"));
  EXPECT_EQ(stored_secrets(), std::vector<std::string>{"ours now"});
  ASSERT_TRUE(keyring_delete(keyring_entry_names()));
  EXPECT_TRUE(stored_secrets().empty());
}

TEST(UnlockedKeyring, ASecretThatIsNotTextIsNoRecordAndCanBeDeleted) {
  const auto names = keyring_entry_names();
  for (const char* content_type : {"text/plain", "application/octet-stream"}) {
    SCOPED_TRACE(content_type);
    // The bytes FF and FE cannot occur in UTF-8. The plain read must return them unchanged under
    // either content type, while the record reader gives nullopt. A raw string literal would keep
    // the escapes as ordinary characters, hence the escaped quotes.
    const std::string damaged = "{\"v\":1,\xff\xfe}";
    file_foreign_item(kForeignSchema, damaged, content_type);
    auto seen = read_entry();
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(*seen, damaged);
    auto record = read_shared_record_json(names);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(*record, std::nullopt);
    ASSERT_TRUE(keyring_delete(names));
    EXPECT_TRUE(stored_secrets().empty());
  }
}

TEST(UnlockedKeyring, WritingLeavesOneItemWhereOtherAppsFiledSeveral) {
  const auto names = keyring_entry_names();
  file_foreign_item(kForeignSchema, "stale from one app", "text/plain");
  file_foreign_item(kThirdSchema, "stale from another", "text/plain");
  // Confirms the starting point: had the second store replaced the first item, finding one item
  // after the write would prove nothing.
  ASSERT_EQ(stored_secrets().size(), 2u);

  ASSERT_TRUE(keyring_write(names, kRecordText));
  EXPECT_EQ(stored_secrets(), std::vector<std::string>{kRecordText});
  auto seen = read_entry();
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(*seen, kRecordText);
  ASSERT_TRUE(keyring_delete(names));
}

// Nothing here unlocks the collections again, so a test that followed in the same session would
// find them locked.
TEST(LockedKeyring, LockedCollectionIsAnErrorNotNoRecord) {
  const auto names = keyring_entry_names();
  ASSERT_TRUE(keyring_write(names, kRecordText));

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  GList* collections = secret_service_get_collections(service);
  ASSERT_NE(collections, nullptr);
  GList* locked = nullptr;
  ASSERT_GE(secret_service_lock_sync(service, collections, nullptr, &locked, &error), 1)
      << (error ? error->message : "");
  g_list_free_full(locked, g_object_unref);
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);

  auto read = read_entry();
  ASSERT_FALSE(read) << "a locked keyring read as " << (read.value() ? *read.value() : "no entry");
  EXPECT_FALSE(read.error().empty());
  auto record = read_shared_record_json(names);
  EXPECT_FALSE(record);

  // Both calls run, write first, while the braced list is built. Each must fail, and its message
  // must not quote the token that is stored.
  for (const auto& status : {keyring_write(names, "replacement"), keyring_delete(names)}) {
    EXPECT_FALSE(status);
    EXPECT_EQ(status.error().find("secret-refresh-token"), std::string::npos) << status.error();
  }
  EXPECT_EQ(read.error().find("secret-refresh-token"), std::string::npos) << read.error();

  // A new entry cannot be filed in a locked collection either; no prompt can be shown here.
  const auto start = std::chrono::steady_clock::now();
  // This account has no item yet, so the write has nothing to replace and must create one. The 10
  // s limit shows that it fails by itself instead of waiting for an unlock prompt.
  auto fresh = keyring_write({"varni.desktop.signin", "another-account"}, "text");
  EXPECT_FALSE(fresh);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Locks the collection that the alias names, straight over D-Bus (libsecret's own proxies would
// keep showing it unlocked to this process).
void lock_collection(const char* alias_path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr) << error->message;
  // The ^ao format reads a C array of object paths up to its null entry, so the terminator is
  // required.
  const char* paths[] = {alias_path, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  ASSERT_NE(reply, nullptr) << error->message;
  g_variant_unref(reply);
}

TEST(PartlyLockedKeyring, ASetWithALockedItemIsNotDeletedInPart) {
  const auto names = keyring_entry_names();
  file_foreign_item(kForeignSchema, kRecordText, "text/plain");  // the login collection
  GError* error = nullptr;
  // The session collection is separate from the default one, so locking the default alias leaves
  // this item readable while the first is locked.
  ASSERT_TRUE(secret_password_store_sync(&kThirdSchema, SECRET_COLLECTION_SESSION, "third app", kRecordText.c_str(),
                                         nullptr, &error, "service", "varni.desktop.signin", "username", "shared",
                                         nullptr))
      << (error ? error->message : "");
  lock_collection("/org/freedesktop/secrets/aliases/default");

  // Deletion must fail as a whole. If it removed the readable item before meeting the locked one,
  // the read below would find no record.
  auto deleted = keyring_delete(names);
  EXPECT_FALSE(deleted);
  auto record = read_shared_record_json(names);
  ASSERT_TRUE(record) << "the readable item is still there: " << record.error();
  EXPECT_TRUE(record->has_value());
}

TEST(StoppedKeyring, EveryOperationGivesUpWithinItsBound) {
  const auto names = keyring_entry_names();
  ASSERT_TRUE(keyring_write(names, kRecordText));
  testing::StoppedKeyring stopped;
  ASSERT_TRUE(stopped.stopped());
  using Clock = std::chrono::steady_clock;
  // A lambda, so that the second is counted from the moment each case runs. A time point worked
  // out once here would have passed before the later cases.
  const auto soon = [] { return Clock::now() + std::chrono::seconds(1); };
  struct Case {
    const char* name;
    std::function<std::string()> run;  // the error text, or "done"
    Clock::duration bound;
  };
  const auto text_of = [](const auto& r) { return r ? std::string("done") : r.error(); };
  const Case cases[] = {
      {"read", [&] { return text_of(read_entry()); }, kKeyringLimit},
      {"write, by 1 s", [&] { return text_of(keyring_write(names, "replacement", soon())); }, std::chrono::seconds(1)},
      {"delete, by 1 s", [&] { return text_of(keyring_delete(names, soon())); }, std::chrono::seconds(1)},
      {"record, by 1 s", [&] { return text_of(read_shared_record_json(names, soon())); }, std::chrono::seconds(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    EXPECT_EQ(c.run(), "The keyring did not answer in time");
    // The slack of 1.5 s lets a case bounded at 1 s take up to 2.5 s on a busy machine.
    EXPECT_LT(Clock::now() - start, c.bound + std::chrono::milliseconds(1500));
  }
  stopped.resume();
  // The write of the replacement text and the delete both timed out above. Finding the old record
  // shows that neither took effect after the service resumed.
  auto after = read_entry();
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(*after, kRecordText) << "a keyring that did not answer in time lost nothing";
}

TEST(NoSecretService, EveryOperationGivesAnErrorText) {
  const auto names = keyring_entry_names();
  auto write = keyring_write(names, kRecordText);
  ASSERT_FALSE(write);
  EXPECT_FALSE(write.error().empty());
  auto read = read_entry();
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().empty());
  auto record = read_shared_record_json(names);
  ASSERT_FALSE(record);
  // The record reader is expected to pass the keyring's error text on unchanged.
  EXPECT_EQ(record.error(), read.error());
  EXPECT_FALSE(keyring_delete(names));
}

}  // namespace
}  // namespace varni::signin
