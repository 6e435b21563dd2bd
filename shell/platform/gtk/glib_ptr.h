// RAII owners for GLib and GObject handles: every handle of the GTK layer is
// wrapped where it is created. Only shell/platform/gtk and the updater's HTTP transfer
// include this.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <optional>
#include <utility>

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

struct GWeakRefDeleter {
    void operator()(GWeakRef* ref) const {
        g_weak_ref_clear(ref);
        delete ref;
    }
};

// A weak reference to a GObject: get() answers a strong one, or null once the object went.
template <class T>
class WeakObject {
public:
    explicit WeakObject(T* object = nullptr) : m_ref(new GWeakRef) {
        g_weak_ref_init(m_ref.get(), object);
    }
    GObjectPtr<T> get() const {
        return GObjectPtr<T>(static_cast<T*>(g_weak_ref_get(m_ref.get())));
    }

private:
    std::unique_ptr<GWeakRef, GWeakRefDeleter> m_ref;
};

// One signal handler, disconnected when this goes, so the handler's data may go with its
// owner. The instance is held weakly: one that went first took its handlers with it.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong handler)
        : m_instance(std::in_place, static_cast<GObject*>(instance)), m_handler(handler) {}
    SignalConnection(SignalConnection&& other) noexcept
        : m_instance(std::move(other.m_instance)), m_handler(std::exchange(other.m_handler, 0)) {
        other.m_instance.reset();
    }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            m_instance = std::move(other.m_instance);
            other.m_instance.reset();
            m_handler = std::exchange(other.m_handler, 0);
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (!m_instance || !m_handler) return;
        if (GObjectPtr<GObject> instance = m_instance->get()) {
            if (g_signal_handler_is_connected(instance.get(), m_handler)) {
                g_signal_handler_disconnect(instance.get(), m_handler);
            }
        }
        m_instance.reset();
        m_handler = 0;
    }

private:
    std::optional<WeakObject<GObject>> m_instance;
    gulong m_handler = 0;
};

}  // namespace tc::gtk
