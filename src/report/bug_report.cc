/*
 * Fetches the address that error reports go to, and posts a report to such an address.
 * get_bug_report_config builds the request URL, reads a small JSON reply and writes the address
 * into the shared cell under its mutex; a failure leaves the cell as it was.
 * report_error_to_server takes the address as an argument and does not look at a cell itself. It
 * gathers the log and the guid before it makes a client, so a report that cannot be built causes
 * no network traffic.
 */
#include "report/bug_report.h"

#include <openssl/rand.h>

#include <array>
#include <nlohmann/json.hpp>

#include "log/log.h"
#include "net/failure_cause.h"
#include "platform/log_path.h"
#include "util/gzip.h"
#include "util/hex.h"
#include "util/quoted.h"
#include "util/redact.h"

namespace tessel::report {
namespace {

// upload_address takes this version alone: a reply with 3 is turned down just like one with 1.
constexpr int kConfigVersion = 2;
// A reply larger than this is no configuration.
constexpr std::size_t kMaxConfigBytes = 64 * 1024;

// application/x-www-form-urlencoded: letters, digits and *-._ stay, a space becomes +.
std::string form_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      // Escapes work byte by byte: "é" in UTF-8 becomes "%C3%A9", and a literal "+" becomes "%2B",
      // so it is not read back as a space.
      out += '%' + util::to_hex({&c, 1}, util::HexCase::upper);
    }
  }
  return out;
}

// A random UUID, version 4, lower-case with hyphens. Without random bytes there is no UUID: a
// predictable one would make reports collide.
Result<std::string> new_uuid() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return make_error("no random bytes for the report's guid");
  }
  // The high four bits of byte 6 hold the version and the top two bits of byte 8 the variant; the
  // others stay random. 0xB7 in byte 6 becomes 0x47, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::span<const unsigned char> all(bytes);
  // Groups of 4, 2, 2, 2 and 6 bytes give the usual 8-4-4-4-12 hex digits.
  return util::to_hex(all.subspan(0, 4)) + '-' + util::to_hex(all.subspan(4, 2)) + '-' +
         util::to_hex(all.subspan(6, 2)) + '-' + util::to_hex(all.subspan(8, 2)) + '-' +
         util::to_hex(all.subspan(10));
}

// Any 2xx counts, 204 included; a redirect status that reaches this point, such as 302, is a
// failure.
bool success(int status) {
  return status >= 200 && status <= 299;
}

// The upload address in a reply body: nothing when the body is no configuration, an empty text
// when it is one of another version.
std::optional<std::string> upload_address(const std::string& body) {
  // With exceptions turned off, malformed JSON gives a discarded value, which is not an object and
  // so fails the next check.
  auto config = nlohmann::json::parse(body, nullptr, false);
  if (!config.is_object() || !config.contains("version") || !config.contains("server_url")) {
    return std::nullopt;
  }
  const auto& version = config["version"];
  const auto& url = config["server_url"];
  // A version written as "2" or 2.0 is no integer to the parser, so such a reply is no
  // configuration.
  if (!version.is_number_integer() || !url.is_string()) return std::nullopt;
  if (version.get<long long>() != kConfigVersion) return std::string();
  return url.get<std::string>();
}

}  // namespace

std::string config_request_url(std::string_view host, std::string_view app_id,
                               std::string_view version) {
  return "https://" + std::string(host) + "/bugreport/BugReport.php?appIdentifier=" +
         form_encode(std::string(app_id) + ".installer") +
         "&versionNubmer=" + form_encode(version) + "&reqType=getconfig";
}

void get_bug_report_config(const std::string& app_id, const std::string& version,
                           ReportAddressCell& cell, const ReportSettings& settings) {
  log::info(log::kReport, "start get bug report config, {}.installer, {}", app_id, version);
  auto client = settings.make_client(std::nullopt);
  if (!client) return;
  auto reply = (*client)->fetch({.url = config_request_url(settings.report_host, app_id, version)},
                                settings.stop, kMaxConfigBytes);
  if (!reply) return;
  if (!success(reply->head.status)) {
    log::info(log::kReport, "Failed to get bug report config");
    return;
  }
  // Checked after the status, so a refused request is logged even when its body could not be read
  // either.
  if (reply->body_error) return;
  auto address = upload_address(reply->body);
  if (!address) return;
  if (address->empty()) {
    log::info(log::kReport, "Failed to get bug report config");
    return;
  }
  log::info(log::kMain, "get report url: {}", util::redact_url(*address));
  // Locked only once the address is in hand, so a reader of the cell does not wait for the
  // request.
  util::MutexLock lock(cell.mutex);
  cell.address = *address;
  log::info(log::kMain, "success get bug report config");
}

Result<void> report_error_to_server(const std::string& address, const std::string& app_id,
                                    const std::string& name, const std::string& version,
                                    const ReportSettings& settings) {
  auto path = platform::log_file_path(settings.env, app_id, name);
  if (!path) return path.error();
  log::info(log::kReport, "log path is {}", util::quoted(path->string()));
  std::error_code ec;
  // With the error code overload, a path that cannot be examined counts as missing instead of
  // throwing.
  if (!std::filesystem::exists(*path, ec)) return make_error("no log file to send");
  auto compressed = util::compress_file_to_bytes(*path);
  if (!compressed) return compressed.error();
  auto guid = new_uuid();
  if (!guid) {
    log::info(log::kReport, "{}", guid.message());
    return guid.error();
  }

  // The same identifier that config_request_url sends, so both requests name the product alike.
  const std::string identifier = app_id + ".installer";
  std::vector<net::FormPart> parts = {
      {"app_id", identifier},
      {"app_detail_name", name},
      {"app_version", version},
      {"email", settings.email},
      {"error_code", "9999"},
      {"os_type", "mac"},
      {"guid", std::move(*guid)},
      {"uid", "00:00:00:00:00:00"},
      {"upload1", std::move(*compressed), identifier + "-mac.zip"},
  };
  auto client = settings.make_client(std::nullopt);
  if (!client) return client.error();
  auto reply = (*client)->fetch({.url = address, .form = std::move(parts)}, settings.stop, 0);
  if (!reply) return reply.error();
  if (!success(reply->head.status)) {
    log::info(log::kReport, "Failed to send form data: {}", reply->head.status);
    return make_error("the report service answered " + net::status_text(reply->head.status));
  }
  log::info(log::kReport, "report data sent successfully!");
  return {};
}

}  // namespace tessel::report
