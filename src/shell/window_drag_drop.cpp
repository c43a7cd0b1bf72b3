// Files dragged in from the desktop become window events with their paths ("tavro://drag-*");
// every other drag stays the page's.
#include <gtk/gtk.h>

#include "shell/window_shell_internal.hpp"

namespace tavro::shell {

namespace {

// Looks only at the types the drag offers, since its data has not been requested yet. A dragged
// web link can offer the same type; file_paths later drops its address. gdk_atom_name returns a
// copy, freed before leaving.
bool carries_files(GdkDragContext* ctx) {
    for (GList* l = gdk_drag_context_list_targets(ctx); l; l = l->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(l->data));
        const bool uris = name && std::string(name) == "text/uri-list";
        g_free(name);
        if (uris) return true;
    }
    return false;
}

std::vector<std::string> file_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return paths;
    for (gchar** u = uris; *u; ++u) {
        if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

Json position_json(double x, double y, double scale) {
    return Json{{"x", static_cast<int>(x * scale)}, {"y", static_cast<int>(y * scale)}};
}

}  // namespace

// File drops become window events with their paths; other drags stay the page's.
gboolean WindowShell::on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y,
                                     guint time, gpointer p) {
    // Returning TRUE claims the drag for the shell, FALSE leaves it to the other handlers.
    auto* w = static_cast<Win*>(p);
    if (!carries_files(ctx)) return FALSE;
    auto& d = w->drag;
    // The pointer is back over the window, so a leave still waiting in the idle queue must not end
    // this drag.
    d.leave_pending = false;
    d.x = x;
    d.y = y;
    // The first motion only starts the state and asks for the data. The paths arrive in
    // on_drag_data, which sends drag-enter; until then no drag-over is sent, so the page gets the
    // enter first.
    if (!d.active) {
        d = DragState{};
        d.active = true;
        d.x = x;
        d.y = y;
        gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
    } else if (d.entered) {
        w->shell->emit(*w, "tavro://drag-over",
                       Json{{"position", position_json(x, y, w->shell->scale(*w))}});
    }
    gdk_drag_status(ctx, GDK_ACTION_COPY, time);
    return TRUE;
}

void WindowShell::on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer p) {
    auto* w = static_cast<Win*>(p);
    if (!w->drag.active) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave before every drop: decide once the drop had its chance.
    w->drag.leave_pending = true;
    g_idle_add(
        [](gpointer q) -> gboolean {
            auto* w = static_cast<Win*>(q);
            // A new motion clears leave_pending and a drop sets dropping; either one cancels this
            // leave. The Win is reached through a raw pointer, so it must outlive the idle call
            // even when marked destroyed.
            if (w->destroyed || !w->drag.leave_pending || w->drag.dropping) return G_SOURCE_REMOVE;
            if (w->drag.entered) w->shell->emit(*w, "tavro://drag-leave", nullptr);
            w->drag = DragState{};
            return G_SOURCE_REMOVE;
        },
        w);
}

gboolean WindowShell::on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y,
                                   guint time, gpointer p) {
    auto* w = static_cast<Win*>(p);
    if (!w->drag.active) return FALSE;
    // Set before the data is requested, because on_drag_data tells a drop from a hover by this
    // flag.
    w->drag.dropping = true;
    w->drag.x = x;
    w->drag.y = y;
    gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void WindowShell::on_drag_data(GtkWidget* widget, GdkDragContext* ctx, gint, gint,
                               GtkSelectionData* data, guint, guint time, gpointer p) {
    auto* w = static_cast<Win*>(p);
    auto& d = w->drag;
    if (!d.active) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const double s = w->shell->scale(*w);
    // The first reply of a drag supplies the paths for drag-enter. If the drop came before that
    // reply, the same reply sends drag-enter and then drag-drop.
    if (!d.entered) {
        d.paths = file_paths(data);
        d.entered = true;
        w->shell->emit(*w, "tavro://drag-enter",
                       Json{{"paths", d.paths}, {"position", position_json(d.x, d.y, s)}});
    }
    if (d.dropping) {
        auto paths = file_paths(data);
        w->shell->emit(*w, "tavro://drag-drop",
                       Json{{"paths", paths}, {"position", position_json(d.x, d.y, s)}});
        // Reports success without asking the source to delete its files. The reset afterwards
        // makes any further reply return at the active check.
        gtk_drag_finish(ctx, TRUE, FALSE, time);
        d = DragState{};
    }
}

}  // namespace tavro::shell
