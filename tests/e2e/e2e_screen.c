/* e2e-screen shot FILE.png      saves the whole X screen as a PNG
 * e2e-screen wait-wm SECONDS    waits until a window manager has taken the screen */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Copies the root window, which covers the whole screen, into a pixbuf and saves it. The result is
   the program's exit status: 0, or 1 if reading or saving fails. */
static int shot(const char* path) {
  GdkWindow* root = gdk_get_default_root_window();
  int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
  if (!pixbuf) {
    fprintf(stderr, "e2e-screen: cannot read the screen\n");
    return 1;
  }
  GError* error = NULL;
  gboolean saved = gdk_pixbuf_save(pixbuf, path, "png", &error, NULL);
  /* Released before the result is looked at, so both outcomes free it. The error is set only when
     saving failed, and is freed in that branch. */
  g_object_unref(pixbuf);
  if (!saved) {
    fprintf(stderr, "e2e-screen: %s: %s\n", path, error->message);
    g_error_free(error);
    return 1;
  }
  return 0;
}

/* A window manager that follows the desktop hints announces itself through this property. */
static gboolean wm_present(Display* display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = NULL;
  /* A missing property also returns Success, with type None, so the type and count have to be
     checked too. One 32-bit unit is enough for a window id. */
  int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                  &type, &format, &count, &after, &data);
  gboolean present = status == Success && type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  return present;
}

static int wait_wm(double seconds) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  /* The monotonic clock keeps the deadline right if the system time is changed meanwhile. */
  gint64 deadline = g_get_monotonic_time() + (gint64)(seconds * G_USEC_PER_SEC);
  while (!wm_present(display)) {
    if (g_get_monotonic_time() > deadline) {
      fprintf(stderr, "e2e-screen: no window manager after %.1f s\n", seconds);
      return 1;
    }
    g_usleep(50 * 1000);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "shot") != 0 && strcmp(argv[1], "wait-wm") != 0)) {
    fprintf(stderr, "usage: e2e-screen shot FILE.png | e2e-screen wait-wm SECONDS\n");
    return 2;
  }
  /* Must come before gdk_init_check, which opens the display; wait_wm takes an Xlib display from
     it, and only the X11 backend has one. */
  gdk_set_allowed_backends("x11");
  if (!gdk_init_check(&argc, &argv)) {
    fprintf(stderr, "e2e-screen: cannot open the display\n");
    return 1;
  }
  if (strcmp(argv[1], "shot") == 0) return shot(argv[2]);
  return wait_wm(strtod(argv[2], NULL));
}
