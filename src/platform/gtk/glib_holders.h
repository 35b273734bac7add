// Owning holders for GLib and GTK objects kept as members; locals use g_autoptr.
#pragma once

#include <glib-object.h>
#include <gtk/gtk.h>

#include <memory>

namespace platform::gtk {

template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* object) const {
        Free(object);
    }
};

// A GObject reference, dropped with the holder.
template <typename T>
using ObjectRef = std::unique_ptr<T, FreeWith<g_object_unref>>;

// A top-level widget, destroyed with the holder.
using WidgetHolder = std::unique_ptr<GtkWidget, FreeWith<gtk_widget_destroy>>;

// Ownership handed to a C callback's user data and taken back in the callback.
template <typename T>
gpointer HandOver(std::unique_ptr<T> object) {
    return object.release();
}
template <typename T>
std::unique_ptr<T> TakeBack(gpointer data) {
    return std::unique_ptr<T>(static_cast<T*>(data));
}

}  // namespace platform::gtk
