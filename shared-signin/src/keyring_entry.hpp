#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <shell/result.hpp>

#include "deadline.hpp"

namespace varni::signin {

// Where every desktop app of the platform files the shared record: a Secret Service item whose
// attributes "service" and "username" hold these two names, whatever schema name wrote it.
struct KeyringEntryNames {
  std::string service;
  std::string account;
};

KeyringEntryNames keyring_entry_names();

// A handle on one entry; it holds no connection, each operation talks to the Secret Service afresh.
class KeyringEntry {
 public:
  const KeyringEntryNames& names() const { return names_; }

 private:
  explicit KeyringEntry(KeyringEntryNames names) : names_(std::move(names)) {}
  friend shell::Result<KeyringEntry> open_keyring_entry(const KeyringEntryNames& names);
  KeyringEntryNames names_;
};

// Every operation below ends within this, or by its `end_by` when that comes sooner: a Secret
// Service that has not answered by then counts as one that cannot be reached. Its answer, should
// it come later, is dropped; a store or a delete may still take effect then.
inline constexpr std::chrono::seconds kKeyringLimit{4};

// Fails only for names that no Secret Service item can carry.
shell::Result<KeyringEntry> open_keyring_entry(const KeyringEntryNames& names);

// The secret's bytes as stored, valid text or not. Value none: there is no such entry. Failure:
// any other trouble, a locked collection included, with the keyring's own wording; the text never
// holds the secret.
shell::Result<std::optional<std::string>> keyring_read(const KeyringEntry& entry, Deadline end_by = kNoDeadline);

// Creates the entry or replaces its secret; one entry remains, also where other apps had filed
// more than one item under the entry's names. Nothing changes when any of them is locked.
shell::Status keyring_write(const KeyringEntryNames& names, std::string_view secret, Deadline end_by = kNoDeadline);

// Deletes every item under the entry's names; no such entry counts as success. Nothing is
// deleted when any of them is locked.
shell::Status keyring_delete(const KeyringEntryNames& names, Deadline end_by = kNoDeadline);

}  // namespace varni::signin
