/*
 * Turns a feed address into a completed Config. parse_yml downloads the text, from a second
 * address if the first gives no response, decodes and reads it, then has complete_config make the
 * addresses absolute and add the main archive as a component. It caches a feed only after all
 * these steps, so get_alternate_component can use a cached one as it is.
 */
#include "parser/feed_fetch.h"

#include <fmt/format.h>

#include "log/log.h"
#include "net/failure_cause.h"
#include "parser/feed_reader.h"
#include "parser/text_decoding.h"
#include "util/ascii.h"
#include "util/redact.h"

namespace tessel::parser {
namespace {

// The main address is the base whenever it parses, even if the fallback gave the response. The
// last line takes the value unchecked, so kDummyBase must stay an absolute URL that Url::parse
// accepts.
net::Url choose_base(const std::string& url, const std::string& fallback) {
  if (auto parsed = net::Url::parse(url)) return std::move(parsed.value());
  if (!fallback.empty()) {
    if (auto parsed = net::Url::parse(fallback)) return std::move(parsed.value());
  }
  return net::Url::parse(kDummyBase).value();
}

// An HTML document by its media type or by how it starts.
bool looks_like_html(std::string_view text, std::optional<std::string_view> content_type) {
  if (content_type && util::starts_with_ignoring_case(util::trim(*content_type), "text/html")) {
    return true;
  }
  // The byte order mark goes before the trim, else it would stand in front of the tag and both
  // comparisons would miss.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = util::trim(text);
  return util::starts_with_ignoring_case(text, "<!doctype html") ||
         util::starts_with_ignoring_case(text, "<html");
}

// What failed, without the summary the page shows for every feed that cannot be read.
std::string cause_of(const Error& error) {
  // With the message `get yml info failure` and the full text `get yml info failure: the feed x`,
  // this gives `the feed x`; a text without that prefix is returned whole.
  auto text = error.full_text();
  if (text.starts_with(error.message + ": ")) text.erase(0, error.message.size() + 2);
  return text;
}

}  // namespace

// Tries twice at most, each attempt with the full request time. A response ends the loop whatever
// its status, which parse_yml judges. A stop before the first attempt returns the preset error, a
// stop after a failed one that attempt's error.
Result<net::Response> get_url_response(const net::HttpClient& client, const std::string& url,
                                       const FeedLimits& limits, const runtime::StopToken& stop) {
  Error failure = make_error("transfer cancelled");
  for (int attempt = 1; attempt <= 2 && !stop.stop_requested(); ++attempt) {
    auto response = client.fetch(net::Request{.url = url, .time_limit = limits.request_time}, stop,
                                 kMaxFeedBytes);
    if (response) return std::move(response.value());
    log::info(log::kParser, "{} / 2, get {} error {}", attempt, util::redact_url(url),
              response.message());
    failure = response.error();
  }
  return failure;
}

Result<Config> parse_yml(const net::HttpClient& client, const std::string& url,
                         const std::string& fallback, FeedCache& cache, const FeedLimits& limits,
                         const runtime::StopToken& stop) {
  log::info(log::kParser, "start get feed info from {}", util::redact_url(url));
  auto response = get_url_response(client, url, limits, stop);
  std::string answered_url = url;
  // The first error is copied since the fallback overwrites `response`; if both fail it is still
  // the one reworded, with both causes in `why`.
  if (!response) {
    // The main address's failure says whose fault it is; the fallback is a last resort.
    const Error first = response.error();
    auto why = fmt::format("the feed {}: {}", util::redact_url(url), first.message);
    if (!fallback.empty() && !stop.stop_requested()) {
      log::info(log::kParser, "try to use {}", util::redact_url(fallback));
      response = get_url_response(client, fallback, limits, stop);
      answered_url = fallback;
      if (!response) {
        why += fmt::format("; the fallback feed {}: {}", util::redact_url(fallback),
                           response.message());
      }
    }
    if (!response) return reworded(first, "get yml info failure", "get yml info failure: " + why);
  }
  // The body is read whatever the status, but a feed that failed says first what was answered.
  std::string answered;
  auto kind = ErrorKind::release;
  if (int status = response->head.status; status < 200 || status > 299) {
    answered = fmt::format("the feed {} answered {}", util::redact_url(answered_url),
                           net::status_text(status));
    kind = net::status_kind(status);
    log::warn(log::kParser, "{}", answered);
  }
  // For a 2xx status `answered` is empty and errors pass unchanged, so the initial `kind` goes
  // unused. For a 503, the error gets the status in front and the kind status_kind chose.
  auto explained = [&answered, kind](const Error& error) {
    if (answered.empty()) return error;
    return Error{error.message, answered + ": " + error.full_text(), kind};
  };
  // Checked before decoding, as a body that broke off could still read as a shorter, valid feed.
  if (response->body_error) return explained(*response->body_error);
  auto content_type = response->head.header("Content-Type");
  auto text = decode_body(response->body, content_type);
  if (looks_like_html(text, content_type)) {
    // A login portal, an error page or a site's index: no YAML reader's complaint explains that.
    return explained(make_error(fmt::format("the feed {} answered an HTML page, not a feed",
                                            util::redact_url(answered_url))));
  }
  auto config = read_feed(text);
  if (!config) return explained(config.error());
  if (auto completed = complete_config(*config, choose_base(url, fallback)); !completed) {
    return completed.error();
  }
  log::info(log::kParser, "parse {} finish, verison {}, component count {}", util::redact_url(url),
            config->version, config->componments.size());
  // The key is the address asked for, even when the fallback answered; get_alternate_component
  // relies on this to find the feed after parse_yml.
  cache.put(url, *config);
  return config;
}

// Call it once per config, since each successful call appends another installer component. On an
// error `config` may be left partly changed; parse_yml then drops it.
Result<void> complete_config(Config& config, const net::Url& base) {
  if (config.files.empty()) return make_error("the feed lists no files");
  FileEntry& main = config.files.front();
  auto main_url = convert_to_absolute_url(base, main.url);
  if (!main_url) return main_url.error();
  main.url = std::move(main_url.value());
  config.componments.push_back(Component{.role = kInstallerRole,
                                         .version = config.version,
                                         .url = main.url,
                                         .md5 = main.sha512,
                                         .size = main.size});
  // The installer entry just added is visited too; its address is already absolute and comes back
  // unchanged.
  for (auto& component : config.componments) {
    auto url = convert_to_absolute_url(base, component.url);
    if (!url) return url.error();
    component.url = std::move(url.value());
  }
  return {};
}

Result<std::string> convert_to_absolute_url(const net::Url& base, std::string_view reference) {
  if (util::starts_with_ignoring_case(reference, "http://") ||
      util::starts_with_ignoring_case(reference, "https://")) {
    return std::string(reference);
  }
  // Without its slash a rooted path stays in the feed's directory: for a feed at `/dl/feed.yml`,
  // `/a.zip` becomes `/dl/a.zip`, not `/a.zip`.
  if (reference.starts_with('/')) reference.remove_prefix(1);
  auto resolved = base.join(reference);
  if (!resolved) return resolved.error();
  if (resolved->scheme() != "http" && resolved->scheme() != "https") {
    return make_error(
        fmt::format("the file url `{}` is not an http or https url", util::redact_url(reference)));
  }
  return resolved->href();
}

Result<Component> get_alternate_component(const net::HttpClient& client,
                                          const std::string& alternate_url, std::string_view role,
                                          FeedCache& cache, const FeedLimits& limits,
                                          const runtime::StopToken& stop) {
  auto config = get_config_from_map(alternate_url, cache);
  if (!config) {
    auto parsed = parse_yml(client, alternate_url, "", cache, limits, stop);
    if (!parsed) return reworded(parsed.error(), "get yml info failure", cause_of(parsed.error()));
    config = get_config_from_map(alternate_url, cache);
  }
  if (config) {
    for (auto& component : config->componments) {
      if (component.role != role) continue;
      log::info(log::kParser, "found alternate component {}, md5 {}", role, component.md5);
      // `config` is this call's own copy, so moving out of it leaves the cached feed intact.
      return std::move(component);
    }
  }
  return make_error("not found", fmt::format("the fallback feed {} lists no {}",
                                             util::redact_url(alternate_url), role));
}

}  // namespace tessel::parser
