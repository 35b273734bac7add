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

// The child's minimum is both the minimum and the natural size.
void MinimumOnly(GtkWidget* area, GtkOrientation orientation, gint* minimum, gint* natural) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(area));
    gint least = 0;
    if (child != nullptr && gtk_widget_get_visible(child)) {
        if (orientation == GTK_ORIENTATION_HORIZONTAL) {
            gtk_widget_get_preferred_width(child, &least, nullptr);
        } else {
            gtk_widget_get_preferred_height(child, &least, nullptr);
        }
    }
    *minimum = least;
    *natural = least;
}

void PreferredWidth(GtkWidget* area, gint* minimum, gint* natural) {
    MinimumOnly(area, GTK_ORIENTATION_HORIZONTAL, minimum, natural);
}

void PreferredHeight(GtkWidget* area, gint* minimum, gint* natural) {
    MinimumOnly(area, GTK_ORIENTATION_VERTICAL, minimum, natural);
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
