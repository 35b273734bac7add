// The container between the window and its web view. A web view asks for its page's whole
// content as its natural size, and a window of fixed size (the close-only window) grows to its
// child's size when that is larger than the size asked for: the page could stretch the window
// past Show's rectangle. This container asks for no room at all, so the window has the size
// Show gives it, and gives the view all of its own.
#pragma once

#include <gtk/gtk.h>

namespace platform::gtk {

GtkWidget* NewClientArea();

}  // namespace platform::gtk
