#pragma once
// What the window shell asks before every command call: the access table, with the permission
// manifests it was resolved from.
#include <optional>
#include <string>
#include <string_view>

#include "config/access_table.hpp"
#include "config/permissions.hpp"
#include "shell/access.hpp"

namespace varni::config {

class AccessAuthority final : public shell::AccessPolicy {
 public:
  AccessAuthority(ManifestTable manifests, CommandAccessTable table)
      : manifests_(std::move(manifests)), table_(std::move(table)) {}

  // Denied entries first, then the indices of the name's allowed entries that apply; none when
  // no entry applies, and the call must then be refused with not_allowed().
  std::optional<shell::Access> check(const shell::CallOrigin& origin) const override;

  const ManifestTable& manifests() const { return manifests_; }
  const CommandAccessTable& table() const { return table_; }
  // The program's own commands go through the same table as the shell's.
  bool checks_own_commands() const { return true; }

 private:
  ManifestTable manifests_;
  CommandAccessTable table_;
};

std::string not_allowed(std::string_view command);

}  // namespace varni::config
