#include "util/quoted.h"

#include "util/control_escape.h"

namespace tessel::util {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  // Runs between quotes and backslashes are escaped as log records are, so that a quoted name
  // can neither start a line nor reorder what follows it.
  std::size_t run = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '"' && text[i] != '\\') continue;
    append_escaped_controls(out, text.substr(run, i - run), ControlForm::short_breaks);
    if (i < text.size()) {
      out += '\\';
      out += text[i];
    }
    run = i + 1;
  }
  out += '"';
  return out;
}

std::string quoted_list(std::span<const std::string> items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(items[i]);
  }
  out += ']';
  return out;
}

}  // namespace tessel::util
