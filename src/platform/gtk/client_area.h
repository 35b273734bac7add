// The container between the window and its web view. A web view asks for its page's whole
// content as its natural size, and a window of fixed size (the close-only window) takes its
// child's natural size when that is larger than the size asked for: the page could stretch
// the window past Show's rectangle. This container asks only for the view's minimum, and
// gives the view all of its own room.
#pragma once

#include <gtk/gtk.h>

namespace platform::gtk {

GtkWidget* NewClientArea();

}  // namespace platform::gtk
