// Fuzzes what a feed server controls: the body bytes and the Content-Type charset, through
// decoding, reading and completion. The first input line is the Content-Type value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/url.h"
#include "parser/feed_fetch.h"
#include "parser/feed_reader.h"
#include "parser/text_decoding.h"

namespace {

const tessel::net::Url& base() {
  static const tessel::net::Url url =
      tessel::net::Url::parse("https://host.example/a/b/latest-mac.yml").value();
  return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string_view content_type = newline == std::string_view::npos ? "" : input.substr(0, newline);
  std::string_view body = newline == std::string_view::npos ? input : input.substr(newline + 1);
  auto text = tessel::parser::decode_body(body, content_type);
  auto config = tessel::parser::read_feed(text);
  if (!config) return 0;
  auto completed = tessel::parser::complete_config(*config, base());
  if (completed && config->componments.back().role != tessel::parser::kInstallerRole) {
    __builtin_trap();
  }
  return 0;
}
