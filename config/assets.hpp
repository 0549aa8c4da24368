#pragma once
// The local page's files, embedded in the program and looked up by path ("index.html").
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varni::config {

class AssetTable {
 public:
  using Lookup = std::function<std::optional<std::string>(std::string_view path)>;
  explicit AssetTable(Lookup lookup) : lookup_(std::move(lookup)) {}

  // The file's bytes, uncompressed; none for a path the table does not hold.
  std::optional<std::string> asset(std::string_view path) const { return lookup_(path); }

 private:
  Lookup lookup_;
};

// The folder "dist-stub", compressed into the program at build time.
AssetTable embedded_assets();

}  // namespace varni::config
