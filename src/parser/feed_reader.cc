/*
 * Turns a feed's YAML text into a Config, or into a single error. read_feed loads the document
 * under its size limits and read_config walks the resulting tree. Each mapping passes through
 * Mapping::open and require_all before its values are read as text or as a size, and lists go
 * through read_list, which gives every item its own path for error messages. The first failure
 * ends the whole read. The source text travels along in Source, because the tree alone cannot tell
 * how a null was spelled.
 */
#include "parser/feed_reader.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <span>

#include "parser/yaml_document.h"
#include "util/name_fold.h"
#include "util/path_component.h"

namespace tessel::parser {
namespace {

std::string where(const YAML::Mark& mark) {
  if (mark.is_null()) return "line 1, column 1";  // an empty document
  return fmt::format("line {}, column {}", mark.line + 1, mark.column + 1);
}

// The document's source text, kept to read back the spelling of plain nulls.
struct Source {
  // A view, not a copy: it must stay alive for the whole read and be the very text that was
  // parsed, since the marks of the nodes are offsets into it.
  std::string_view text;
};

// "files[0]" and "url" give "files[0].url"; the root has an empty path, so its keys appear without
// a leading dot.
std::string join_path(std::string_view path, std::string_view key) {
  return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

// yaml-cpp turns the plain scalars ~, null, Null and NULL into null nodes and forgets their
// spelling; a text field keeps it as written, so it is read back from the source.
std::string null_spelling(const Source& source, const YAML::Node& node) {
  // A null mark has position -1, which would become a huge offset once cast to an unsigned type.
  auto pos = static_cast<std::size_t>(std::max(node.Mark().pos, 0));
  if (pos >= source.text.size()) return {};
  auto rest = source.text.substr(pos);
  for (std::string_view word : {"~", "null", "Null", "NULL"}) {
    if (!rest.starts_with(word)) continue;
    auto after = rest.substr(word.size());
    // A word counts only when the value ends right after it: blanks may follow, then the end of
    // the text, a line break, a comment or flow punctuation. So "~ # none" gives "~", while text
    // that merely begins with "null", such as "nullable", gives an empty string, as does a value
    // left blank.
    auto next = after.find_first_not_of(" \t");
    if (next == std::string_view::npos ||
        std::string_view("\r\n#,]}").find(after[next]) != std::string_view::npos) {
      return std::string(word);
    }
  }
  return {};
}

// Null is accepted as text: `version: ~` reads as "~" and a bare `version:` as an empty string. A
// required key may therefore be present and still yield empty text.
Result<std::string> read_text(const Source& source, const YAML::Node& node, std::string_view key) {
  if (node.IsScalar()) return node.Scalar();
  if (node.IsNull()) return null_spelling(source, node);
  return make_error(fmt::format("`{}` at {}: expected text, found a {}", key, where(node.Mark()),
                                node.IsSequence() ? "list" : "mapping"));
}

// A decimal integer (a leading "+" allowed), or "0x" hexadecimal, or "0o" octal: one prefix,
// then digits only.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x")) {
    base = 16;
  } else if (text.starts_with("0o")) {
    base = 8;
  } else if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  if (base != 10) text.remove_prefix(2);
  std::uint64_t value = 0;
  // Catches a bare "0x" or "0o", now empty, and a second sign as in "++5" or "0x-1".
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  // Reading must stop exactly at the end, so "12kB" is refused, and so is "+0x10", where base 10
  // stops at the "x". A value above 64 bits sets `ec`. "0x1F" gives 31 and "010" gives 10, as a
  // leading zero does not mean octal.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Result<std::uint64_t> read_size(const YAML::Node& node, std::string_view key) {
  // yaml-cpp tags an untagged plain scalar "?" and a quoted one "!", so `size: 12` passes and
  // `size: "12"` fails, unless it is marked `!!int`.
  bool plain = node.IsScalar() && (node.Tag() == "?" || node.Tag() == "tag:yaml.org,2002:int");
  if (plain) {
    if (auto value = parse_u64(node.Scalar())) return *value;
  }
  std::string found = node.IsScalar() ? fmt::format("`{}`", node.Scalar())
                      : node.IsNull() ? "nothing"
                                      : (node.IsSequence() ? "a list" : "a mapping");
  return make_error(fmt::format("`{}` at {}: expected an unsigned 64-bit integer, found {}", key,
                                where(node.Mark()), found));
}

// The listed keys of one mapping. An empty value stands for an empty mapping.
class Mapping {
 public:
  static Result<Mapping> open(const YAML::Node& node, std::string path,
                              std::span<const std::string_view> keys) {
    Mapping mapping(node, std::move(path), keys);
    // All slots stay empty here, so require_all goes on to report the first listed key as missing.
    if (node.IsNull()) return mapping;
    if (!node.IsMap()) {
      return make_error(
          fmt::format("{} at {}: expected a mapping", mapping.name(), where(node.Mark())));
    }
    for (auto it = node.begin(); it != node.end(); ++it) {
      if (!it->first.IsScalar()) continue;
      auto slot = mapping.slot(it->first.Scalar());
      if (!slot) continue;
      // Walking the entries is what exposes a repeated key; a lookup by name would return just one
      // of them. Returning here also means the assignment below always fills an empty slot.
      // Assigning over a held YAML::Node would call its operator=, which changes the document tree
      // itself.
      if (*slot) {
        return make_error(fmt::format("duplicate key `{}` at {}",
                                      join_path(mapping.path_, it->first.Scalar()),
                                      where(it->first.Mark())));
      }
      *slot = it->second;
    }
    return mapping;
  }

  // Fails naming the first missing key in the order the keys are listed.
  Result<void> require_all() const {
    // A missing key has no position of its own, so the error points at the mapping that should
    // hold it.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (values_[i]) continue;
      return make_error(fmt::format("missing key `{}` in {} at {}", key_path(keys_[i]), name(),
                                    where(node_.Mark())));
    }
    return {};
  }

  // After require_all: the value of a listed key.
  const YAML::Node& value(std::string_view key) const {
    // The search has no end test: `key` must be one of the keys given to open, spelled
    // identically.
    std::size_t i = 0;
    while (keys_[i] != key) ++i;
    return *values_[i];
  }
  Result<std::string> text(const Source& source, std::string_view key) const {
    return read_text(source, value(key), key_path(key));
  }
  Result<std::uint64_t> size(std::string_view key) const {
    return read_size(value(key), key_path(key));
  }
  std::string key_path(std::string_view key) const { return join_path(path_, key); }

 private:
  // `keys` is kept as a span, so the array behind it must outlive the Mapping; the constexpr
  // arrays below do. values_[i] belongs to keys_[i].
  Mapping(const YAML::Node& node, std::string path, std::span<const std::string_view> keys)
      : node_(node), path_(std::move(path)), keys_(keys), values_(keys.size()) {}

  // The pointer leads into values_, which keeps its size after construction. Null means the key is
  // not listed and its entry is to be skipped.
  std::optional<YAML::Node>* slot(const std::string& key) {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] == key) return &values_[i];
    }
    return nullptr;
  }
  std::string name() const { return path_.empty() ? "the feed" : fmt::format("`{}`", path_); }

  YAML::Node node_;
  std::string path_;
  std::span<const std::string_view> keys_;
  std::vector<std::optional<YAML::Node>> values_;
};

// The order decides which missing key is reported first. "componments" must match the name read in
// read_config and the counted_list in read_feed, or the limit on components would no longer apply
// to this list.
constexpr std::array<std::string_view, 3> kConfigKeys = {"version", "files", "componments"};
constexpr std::array<std::string_view, 3> kFileKeys = {"url", "sha512", "size"};
constexpr std::array<std::string_view, 5> kComponentKeys = {"role", "version", "url", "md5",
                                                            "size"};

// Reads items in order and stops at the first that fails. An empty value is an empty list, so a
// bare `files:` passes here and it is complete_config that refuses a feed without files.
template <typename Item, typename ReadItem>
Result<std::vector<Item>> read_list(const YAML::Node& node, const std::string& path,
                                    ReadItem read_item) {
  std::vector<Item> items;
  if (node.IsNull()) return items;
  if (!node.IsSequence()) {
    return make_error(fmt::format("`{}` at {}: expected a list", path, where(node.Mark())));
  }
  for (std::size_t i = 0; i < node.size(); ++i) {
    // Indexing a const node returns a const Node, which is why the callers' `auto&` parameters can
    // bind to this temporary; with a non-const `node` they would not compile.
    auto item = read_item(node[i], fmt::format("{}[{}]", path, i));
    if (!item) return item.error();
    items.push_back(std::move(item.value()));
  }
  return items;
}

// The URL and the hash are taken as written; relative URLs are resolved later, by complete_config.
Result<FileEntry> read_file_entry(const Source& source, const YAML::Node& node, std::string path) {
  auto mapping = Mapping::open(node, std::move(path), kFileKeys);
  if (!mapping) return mapping.error();
  if (auto all = mapping->require_all(); !all) return all.error();
  auto url = mapping->text(source, "url");
  if (!url) return url.error();
  auto sha512 = mapping->text(source, "sha512");
  if (!sha512) return sha512.error();
  auto size = mapping->size("size");
  if (!size) return size.error();
  return FileEntry{.url = std::move(*url), .sha512 = std::move(*sha512), .size = *size};
}

Result<Component> read_component(const Source& source, const YAML::Node& node, std::string path) {
  auto mapping = Mapping::open(node, std::move(path), kComponentKeys);
  if (!mapping) return mapping.error();
  if (auto all = mapping->require_all(); !all) return all.error();
  auto role = mapping->text(source, "role");
  if (!role) return role.error();
  // Checked before the remaining fields are read, so a bad role is reported ahead of a bad size in
  // the same component.
  if (!is_safe_role(*role)) {
    return make_error(fmt::format("`{}` at {}: the role `{}` cannot be used as a folder name",
                                  mapping->key_path("role"), where(mapping->value("role").Mark()),
                                  *role));
  }
  if (*role == kInstallerRole) {
    // Completion adds the application's archive under this role; a component holding it too
    // would be taken for the application.
    return make_error(fmt::format("`{}` at {}: the role `{}` is the application's own",
                                  mapping->key_path("role"), where(mapping->value("role").Mark()),
                                  *role));
  }
  auto version = mapping->text(source, "version");
  if (!version) return version.error();
  auto url = mapping->text(source, "url");
  if (!url) return url.error();
  auto md5 = mapping->text(source, "md5");
  if (!md5) return md5.error();
  auto size = mapping->size("size");
  if (!size) return size.error();
  return Component{.role = std::move(*role),
                   .version = std::move(*version),
                   .url = std::move(*url),
                   .md5 = std::move(*md5),
                   .size = *size};
}

Result<Config> read_config(const Source& source, const YAML::Node& root) {
  auto mapping = Mapping::open(root, "", kConfigKeys);
  if (!mapping) return mapping.error();
  if (auto all = mapping->require_all(); !all) return all.error();
  auto version = mapping->text(source, "version");
  if (!version) return version.error();
  auto files = read_list<FileEntry>(mapping->value("files"), "files", [&](auto& node, auto path) {
    return read_file_entry(source, node, std::move(path));
  });
  if (!files) return files.error();
  auto componments = read_list<Component>(
      mapping->value("componments"), "componments",
      [&](auto& node, auto path) { return read_component(source, node, std::move(path)); });
  if (!componments) return componments.error();
  // Each role names one folder of the installation; two components cannot both fill it. Roles
  // are compared as macOS's file system compares names, which ignores case and encoding.
  std::map<std::string, std::string_view> roles;
  // The map's values are views into the strings of `componments`, so the vector must not change
  // until this loop is done; it is moved out only afterwards.
  for (std::size_t i = 0; i < componments->size(); ++i) {
    const auto& role = (*componments)[i].role;
    // emplace leaves an existing entry alone and returns it, so `earlier` is the first component
    // with this folded name. For "Core" followed by "core", the error names index 1 and quotes
    // "Core".
    auto [earlier, added] = roles.emplace(util::fold_name(role), role);
    if (added) continue;
    if (earlier->second == role) {
      return make_error(
          fmt::format("`componments[{}].role`: the role `{}` is given twice", i, role));
    }
    return make_error(fmt::format(
        "`componments[{}].role`: the role `{}` is given twice (as `{}`, the same folder on macOS)",
        i, role, earlier->second));
  }
  return Config{.version = std::move(*version),
                .files = std::move(*files),
                .componments = std::move(*componments)};
}

}  // namespace

bool is_safe_role(std::string_view role) {
  return util::is_path_component(role);
}

Result<Config> read_feed(std::string_view text) {
  // The limits are enforced on parse events before any tree is built, so a small text whose
  // aliases expand enormously is refused early.
  auto root = load_single_document(text, {.max_expanded_bytes = kMaxFeedBytes,
                                          .max_nodes = kMaxFeedNodes,
                                          .counted_list = "componments",
                                          .max_list_items = kMaxComponents});
  if (!root) return root.error();
  // load_single_document handles its own exceptions; this covers those yaml-cpp throws while the
  // tree is being read.
  try {
    return read_config(Source{text}, *root);
  } catch (const YAML::Exception& e) {
    return make_error(e.what());
  }
}

}  // namespace tessel::parser
