/*
 * Turns archives on disk into the text of a feed and proves that text before returning it.
 * build_feed checks the input, works out the addresses and measures the files; feed_yaml writes
 * the records; make_feed_text reads the text back, compares it with the records and runs
 * check_as_installer on the result. Addresses stay as written in the feed, relative or absolute,
 * and are completed just in a copy for the last check. Errors travel up as Result values, and the
 * first one ends the work.
 */
#include "feedtool/feed_builder.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <map>
#include <system_error>

#include "download/file_name.h"
#include "net/url.h"
#include "parser/feed_fetch.h"
#include "parser/feed_reader.h"
#include "parser/feed_url.h"
#include "util/digest.h"
#include "util/name_fold.h"
#include "util/quoted.h"

namespace tessel::feedtool {
namespace {

namespace fs = std::filesystem;

// Path segments go into a URL: everything but unreserved characters is percent-escaped, so the
// reference means the same file to every URL parser.
std::string escape_segment(const std::string& segment) {
  std::string out;
  // The bytes are taken as unsigned so that those above 0x7F format as two hex digits, not as
  // negative numbers. A space becomes %20, and a UTF-8 "é" becomes %C3%A9.
  for (unsigned char c : segment) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    out += unreserved ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return out;
}

Result<std::string> relative_reference(const fs::path& file, const fs::path& feed_folder) {
  std::error_code ec;
  // Both paths are made absolute and have their links resolved, so the comparison does not depend
  // on how they were spelled. The weak form also accepts a folder that does not exist yet.
  auto absolute_file = fs::weakly_canonical(fs::absolute(file), ec);
  auto absolute_folder = fs::weakly_canonical(fs::absolute(feed_folder), ec);
  auto relative = absolute_file.lexically_relative(absolute_folder);
  // For the folder /site, /site/components/a.zip gives components/a.zip, while /other/a.zip gives
  // ../other/a.zip and is refused. Such a file would lie outside what is published with the feed.
  if (relative.empty() || *relative.begin() == "..") {
    return make_error(
        fmt::format("{} is not inside the feed's folder {}; give its address with --url",
                    util::quoted(file.string()), util::quoted(absolute_folder.string())));
  }
  std::string reference;
  // Each segment is escaped alone, so the slashes between them stay separators.
  for (const auto& segment : relative) {
    if (!reference.empty()) reference += '/';
    reference += escape_segment(segment.string());
  }
  return reference;
}

// The base URL names a folder: "https://h/demo" means "https://h/demo/".
std::optional<std::string> base_folder(const FeedInput& input) {
  if (!input.base_url || input.base_url->ends_with('/')) return input.base_url;
  return *input.base_url + "/";
}

Result<std::string> archive_url(const ArchiveInput& archive, const FeedInput& input) {
  // A given address is written unchanged, and the archive may then lie outside the feed's folder.
  if (archive.url) return *archive.url;
  auto reference = relative_reference(archive.file, input.feed_folder);
  auto folder = base_folder(input);
  // Covers two cases at once: the error for a file outside the folder, and the plain relative
  // reference when there is no base URL.
  if (!reference || !folder) return reference;
  auto base = net::Url::parse(*folder);
  if (!base) return base.error();
  return parser::convert_to_absolute_url(*base, *reference);
}

// What a feed record needs to know of one archive: the digest as text, in the encoding of the kind
// asked for, and the length in bytes.
struct Measured {
  std::string digest;
  std::uint64_t size = 0;
};

Result<Measured> measure(const fs::path& file, util::DigestKind kind) {
  std::error_code ec;
  auto status = fs::status(file, ec);
  // A missing file is tested first so that it gets the same words whether or not ec is set too.
  // Folders and devices are refused here, before the digest code tries to read them.
  std::string why = status.type() == fs::file_type::not_found ? "no such file"
                    : ec                                      ? ec.message()
                    : !fs::is_regular_file(status)            ? "not a regular file"
                                                              : "";
  if (!why.empty())
    return make_error(fmt::format("cannot read {}: {}", util::quoted(file.string()), why));
  auto digest = util::calc_digest(file, kind);
  if (!digest) {
    return make_error(
        fmt::format("cannot read {}: {}", util::quoted(file.string()), digest.message()));
  }
  auto size = fs::file_size(file, ec);
  if (ec)
    return make_error(fmt::format("cannot read {}: {}", util::quoted(file.string()), ec.message()));
  return Measured{.digest = std::move(digest.value()), .size = size};
}

// The installer places each component in a folder named after its role and records it under
// that role; it builds the "installer" role itself.
Result<void> check_roles(const std::vector<ComponentInput>& components) {
  // Compared as macOS's file system compares names, which ignores case and encoding.
  std::map<std::string, std::string> seen;
  for (const auto& component : components) {
    if (!parser::is_safe_role(component.role)) {
      return make_error("invalid component role: " + util::quoted(component.role));
    }
    if (component.role == parser::kInstallerRole) {
      return make_error("the role \"installer\" names the application's own archive");
    }
    // emplace leaves an existing entry alone, so earlier holds the first spelling met. With
    // "Engine" followed by "engine" the names fold alike and the second message can quote both; an
    // exact repeat gets the shorter one.
    auto [earlier, added] = seen.emplace(util::fold_name(component.role), component.role);
    if (added) continue;
    if (earlier->second == component.role) {
      return make_error("the role " + util::quoted(component.role) + " is given twice");
    }
    return make_error("the role " + util::quoted(component.role) + " is given twice (as " +
                      util::quoted(earlier->second) + ", the same folder on macOS)");
  }
  return {};
}

// The location the installer will resolve relative references against, for the checks.
std::string check_location(const FeedInput& input) {
  // Without a base URL the dummy base stands in, since relative references cannot be resolved
  // against nothing. It serves the checks and is never written to the feed.
  return base_folder(input).value_or(std::string(parser::kDummyBase) + "/") +
         std::string(parser::kFeedFileName);
}

}  // namespace

Result<parser::Config> build_feed(const FeedInput& input) {
  if (input.version.empty()) return make_error("the release version is empty");
  if (input.base_url) {
    auto base = net::Url::parse(*input.base_url);
    if (!base || (base->scheme() != "http" && base->scheme() != "https")) {
      return make_error("the base URL " + util::quoted(*input.base_url) +
                        " is not an absolute http or https URL");
    }
  }
  if (auto roles = check_roles(input.components); !roles) return roles.error();

  parser::Config config{.version = input.version};
  // All addresses are worked out before any archive is measured, so a wrong path or address fails
  // without the long reading of large files.
  auto installer_url = archive_url(input.installer, input);
  if (!installer_url) return installer_url.error();
  std::vector<std::string> component_urls;
  for (const auto& component : input.components) {
    auto url = archive_url(component.archive, input);
    if (!url) return url.error();
    component_urls.push_back(std::move(url.value()));
  }

  // The kinds the installer reads back from these texts (see util::read_feed_digest).
  auto installer = measure(input.installer.file, util::DigestKind::sha512_base64);
  if (!installer) return installer.error();
  config.files.push_back({.url = std::move(installer_url.value()),
                          .sha512 = std::move(installer->digest),
                          .size = installer->size});
  // component_urls was filled in the order of input.components, so the same index belongs to both.
  // The feed keeps that order.
  for (std::size_t i = 0; i < input.components.size(); ++i) {
    const auto& component = input.components[i];
    auto measured = measure(component.archive.file, util::DigestKind::md5_hex);
    if (!measured) return measured.error();
    config.componments.push_back({.role = component.role,
                                  .version = component.version,
                                  .url = component_urls[i],
                                  .md5 = std::move(measured->digest),
                                  .size = measured->size});
  }
  return config;
}

// The sizes are written without quotes, as numbers. A change to a key here must agree with the
// feed reader, or the read-back in make_feed_text refuses the text.
std::string feed_yaml(const parser::Config& config) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  out << YAML::Key << "version" << YAML::Value << YAML::DoubleQuoted << config.version;
  out << YAML::Key << "files" << YAML::Value << YAML::BeginSeq;
  for (const auto& file : config.files) {
    out << YAML::BeginMap;
    out << YAML::Key << "url" << YAML::Value << YAML::DoubleQuoted << file.url;
    out << YAML::Key << "sha512" << YAML::Value << YAML::DoubleQuoted << file.sha512;
    out << YAML::Key << "size" << YAML::Value << file.size;
    out << YAML::EndMap;
  }
  out << YAML::EndSeq;
  out << YAML::Key << "componments" << YAML::Value << YAML::BeginSeq;
  for (const auto& component : config.componments) {
    out << YAML::BeginMap;
    out << YAML::Key << "role" << YAML::Value << YAML::DoubleQuoted << component.role;
    out << YAML::Key << "version" << YAML::Value << YAML::DoubleQuoted << component.version;
    out << YAML::Key << "url" << YAML::Value << YAML::DoubleQuoted << component.url;
    out << YAML::Key << "md5" << YAML::Value << YAML::DoubleQuoted << component.md5;
    out << YAML::Key << "size" << YAML::Value << component.size;
    out << YAML::EndMap;
  }
  out << YAML::EndSeq;
  out << YAML::EndMap;
  // The emitter ends without a line break, so one is added to make a proper text file.
  return std::string(out.c_str()) + "\n";
}

Result<void> check_as_installer(const parser::Config& config, const std::string& feed_url) {
  auto base = net::Url::parse(feed_url);
  if (!base) return base.error();
  // complete_config changes the records it is given, so it works on a copy and the caller's
  // addresses stay as they were.
  parser::Config completed = config;
  if (auto done = parser::complete_config(completed, *base); !done) return done.error();
  std::map<std::string, std::string> role_by_name;
  for (const auto& component : completed.componments) {
    auto name = download::get_file_name(component.url);
    if (!name) {
      return make_error(fmt::format("the address {} of {} is not a URL: {}",
                                    util::quoted(component.url), component.role, name.message()));
    }
    if (name->empty()) {
      return make_error(fmt::format("the address {} of {} names no file",
                                    util::quoted(component.url), component.role));
    }
    // The map goes from download name to the role that first took it. If engine ends in
    // /a/core.zip and media in /b/core.zip, the second insertion fails and the message names both
    // roles.
    auto [it, inserted] = role_by_name.emplace(*name, component.role);
    if (!inserted) {
      return make_error("components " + it->second + " and " + component.role +
                        " would both download to " + *name);
    }
  }
  return {};
}

Result<std::string> make_feed_text(const FeedInput& input) {
  auto config = build_feed(input);
  if (!config) return config.error();
  auto text = feed_yaml(*config);
  auto read = parser::read_feed(text);
  if (!read) return make_error("the feed does not read back: " + read.message());
  // Compared before any address is completed, so relative references must come back exactly as
  // written.
  if (!(*read == *config)) return make_error("the feed reads back with other values");
  // The check runs on the records as read, not as built, because those are what an installer would
  // get.
  if (auto checked = check_as_installer(*read, check_location(input)); !checked) {
    return checked.error();
  }
  return text;
}

}  // namespace tessel::feedtool
