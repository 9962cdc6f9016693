// Owning holders for GObject references and GLib allocations, so an early
// return never leaks one.
#pragma once

#include <glib-object.h>

#include <memory>

namespace penrook::platform::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};

using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
};

using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace penrook::platform::gtk
