/* e2e-drag-source TEXT: a small window, kept above the others, that can be dragged from as the
 * plain text TEXT. Prints "ready X Y" (the middle of the window, in screen coordinates) once it
 * is on the screen, then "drag-begin" and "drag-end" as a drag starts and ends. */
#include <gtk/gtk.h>
#include <stdio.h>

static const char* text;

static void say(const char* line) {
  printf("%s\n", line);
  fflush(stdout);
}

static void data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info,
                     guint time, gpointer user) {
  (void)widget, (void)context, (void)info, (void)time, (void)user;
  gtk_selection_data_set_text(data, text, -1);
}

static void drag_begin(GtkWidget* widget, GdkDragContext* context, gpointer user) {
  (void)widget, (void)context, (void)user;
  say("drag-begin");
}

static void drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user) {
  (void)widget, (void)context, (void)user;
  say("drag-end");
}

/* The window manager places the window after it is mapped; its origin counts from then. */
static gboolean report_place(gpointer data) {
  GtkWidget* area = data;
  GdkWindow* window = gtk_widget_get_window(area);
  if (!window || !gtk_widget_get_mapped(area)) return G_SOURCE_CONTINUE;
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  GtkAllocation size;
  gtk_widget_get_allocation(area, &size);
  printf("ready %d %d\n", x + size.width / 2, y + size.height / 2);
  fflush(stdout);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: e2e-drag-source TEXT\n");
    return 2;
  }
  text = argv[1];
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "e2e-drag-source: cannot open the display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "e2e drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 120);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_move(GTK_WINDOW(window), 40, 400);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_text_targets(area);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(data_get), NULL);
  g_signal_connect(area, "drag-begin", G_CALLBACK(drag_begin), NULL);
  g_signal_connect(area, "drag-end", G_CALLBACK(drag_end), NULL);

  gtk_widget_show_all(window);
  g_timeout_add(200, report_place, area);
  gtk_main();
  return 0;
}
