// Test tool: `drag_source <uri> <report file>` shows a small window titled "drag source" at the
// top left of the screen whose content can be dragged as a link to <uri>, the way a browser's
// address bar offers one. It appends what became of the drag to <report file> ("begin",
// "failed <result>", "end") and exits once the drag has ended, or after 30 s.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

const char* g_uri = nullptr;
const char* g_report = nullptr;

void report(const std::string& line) {
  if (FILE* file = std::fopen(g_report, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  if (info == 0) {
    const gchar* uris[] = {g_uri, nullptr};
    gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
  } else {
    gtk_selection_data_set_text(data, g_uri, -1);
  }
}

void on_begin(GtkWidget*, GdkDragContext*, gpointer) {
  report("begin");
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) {
  report("failed " + std::to_string(static_cast<int>(result)));
  return FALSE;
}

void on_end(GtkWidget*, GdkDragContext*, gpointer) {
  report("end");
  gtk_main_quit();
}

gboolean on_timeout(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  g_uri = argv[1];
  g_report = argv[2];
  if (!gtk_init_check(nullptr, nullptr)) return 3;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 100);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new(g_uri));
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0},
                              {const_cast<gchar*>("_NETSCAPE_URL"), 0, 1},
                              {const_cast<gchar*>("text/plain"), 0, 2}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 3,
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
  g_signal_connect(box, "drag-begin", G_CALLBACK(on_begin), nullptr);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), nullptr);
  g_timeout_add_seconds(30, on_timeout, nullptr);
  gtk_widget_show_all(window);
  report("ready");
  gtk_main();
  return 0;
}
