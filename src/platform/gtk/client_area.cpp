#include "platform/gtk/client_area.h"

namespace platform::gtk {
namespace {

struct ClientArea {
    GtkBin parent;
};

struct ClientAreaClass {
    GtkBinClass parent_class;
};

G_DEFINE_TYPE(ClientArea, client_area, GTK_TYPE_BIN)

// Next to nothing: the window's size is the one asked for. The child is still asked for its own,
// as GTK wants before it is given room.
void AskNothing(GtkWidget* area, GtkOrientation orientation, gint* minimum, gint* natural) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(area));
    gint childMinimum = 0;
    if (child != nullptr && gtk_widget_get_visible(child)) {
        if (orientation == GTK_ORIENTATION_HORIZONTAL) {
            gtk_widget_get_preferred_width(child, &childMinimum, nullptr);
        } else {
            gtk_widget_get_preferred_height(child, &childMinimum, nullptr);
        }
    }
    // GTK gives a window whose content asks for nothing a size of its own choosing (200 x 200).
    *minimum = 1;
    *natural = 1;
}

void PreferredWidth(GtkWidget* area, gint* minimum, gint* natural) {
    AskNothing(area, GTK_ORIENTATION_HORIZONTAL, minimum, natural);
}

void PreferredHeight(GtkWidget* area, gint* minimum, gint* natural) {
    AskNothing(area, GTK_ORIENTATION_VERTICAL, minimum, natural);
}

void Allocate(GtkWidget* area, GtkAllocation* allocation) {
    gtk_widget_set_allocation(area, allocation);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(area));
    if (child != nullptr && gtk_widget_get_visible(child)) gtk_widget_size_allocate(child, allocation);
}

void client_area_class_init(ClientAreaClass* type) {
    GtkWidgetClass* widget = GTK_WIDGET_CLASS(type);
    widget->get_preferred_width = PreferredWidth;
    widget->get_preferred_height = PreferredHeight;
    widget->size_allocate = Allocate;
}

void client_area_init(ClientArea* area) { gtk_widget_set_has_window(GTK_WIDGET(area), FALSE); }

}  // namespace

GtkWidget* NewClientArea() { return GTK_WIDGET(g_object_new(client_area_get_type(), nullptr)); }

}  // namespace platform::gtk
