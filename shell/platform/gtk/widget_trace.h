// The test variant's traces of the shell's own widgets (download notices, the origin strip):
// where a button lies in its window, so a test can click it through the X server. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace tc::gtk {

// Once laid out and shown, writes "<owner>: <name> at x,y" (the button's centre in its
// window) to standard error, again whenever it moves. Call only while the trace is on.
void trace_button_place(GtkWidget* button, std::string owner, std::string name);

}  // namespace tc::gtk
