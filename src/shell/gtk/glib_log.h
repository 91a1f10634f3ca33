// Routes GLib, GTK and WebKit messages into the log facility under their own log domains.
#pragma once

namespace tessel::shell {

void route_glib_messages_to_log();

}  // namespace tessel::shell
