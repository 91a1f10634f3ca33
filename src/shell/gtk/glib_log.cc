#include "shell/gtk/glib_log.h"

#include <glib.h>

#include <string>

#include "log/log.h"

namespace tessel::shell {
namespace {

log::Level level_of(GLogLevelFlags flags) {
  if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) return log::Level::error;
  if ((flags & G_LOG_LEVEL_WARNING) != 0) return log::Level::warn;
  if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) return log::Level::info;
  return log::Level::debug;
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize count,
                              gpointer) {
  auto level = level_of(flags);
  if (!log::enabled(level)) return G_LOG_WRITER_HANDLED;
  std::string domain = "glib";
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    auto text = static_cast<const char*>(fields[i].value);
    if (text == nullptr) continue;
    std::string value = fields[i].length < 0
                            ? std::string(text)
                            : std::string(text, static_cast<size_t>(fields[i].length));
    if (key == "GLIB_DOMAIN") domain = value;
    if (key == "MESSAGE") message = value;
  }
  log::write(level, domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_messages_to_log() {
  g_log_set_writer_func(write_record, nullptr, nullptr);
}

}  // namespace tessel::shell
