// RAII owners for GLib and GObject handles: every handle of the GTK layer is
// wrapped where it is created. Only shell/platform/gtk includes this.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace tc::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const {
        if (error) g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
    void operator()(GBytes* bytes) const {
        if (bytes) g_bytes_unref(bytes);
    }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

struct GSourceDeleter {
    void operator()(GSource* source) const {
        if (source) {
            g_source_destroy(source);
            g_source_unref(source);
        }
    }
};
using GSourcePtr = std::unique_ptr<GSource, GSourceDeleter>;

}  // namespace tc::gtk
