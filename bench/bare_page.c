// The floor under a terminal drawn by a web page: a bare WebKitGTK page in a window, set up as
// the app sets up its own (no GPU compositing on a software rasteriser, carets that do not
// blink), showing what a terminal waiting at a prompt shows: a dark page, a magenta block as the
// prompt and a focused (hidden) text field that takes the keys. terminal_window.mjs measures it
// beside the terminals: its start, its memory and its CPU at rest are what WebKitGTK itself costs.
// Usage: bare_page <page.html>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        g_printerr("usage: bare_page <page.html>\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", G_MAXINT, NULL);
    gchar* html = NULL;
    if (!g_file_get_contents(argv[1], &html, NULL, NULL)) {
        g_printerr("cannot read %s\n", argv[1]);
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare page");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    WebKitSettings* settings = webkit_settings_new();
    const char* graphics = g_getenv("TAVRO_GRAPHICS");
    if (!graphics || g_strcmp0(graphics, "accelerated") != 0)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, NULL));
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, "about:blank");
    g_free(html);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
