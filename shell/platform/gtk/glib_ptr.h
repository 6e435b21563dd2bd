// RAII owners for GLib and GObject handles, and the ways to connect a signal handler: every
// handle of the GTK layer is wrapped where it is created, and every connection says how long
// its handler lives. Only shell/platform/gtk and the updater's HTTP transfer include this.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <optional>
#include <utility>

namespace tc::gtk {

// The one deleter of the family: hands a handle that is not null to `Release`. Every owned
// handle of the GTK layer and the updater is a HandlePtr, named below or beside its one user
// (for types of libraries this header does not include).
template <auto Release>
struct Releaser {
    template <class T>
    void operator()(T* handle) const {
        if (handle) Release(handle);
    }
};
template <class T, auto Release>
using HandlePtr = std::unique_ptr<T, Releaser<Release>>;

template <class T>
using GObjectPtr = HandlePtr<T, g_object_unref>;
using GCharPtr = HandlePtr<gchar, g_free>;
using GErrorPtr = HandlePtr<GError, g_error_free>;
using GBytesPtr = HandlePtr<GBytes, g_bytes_unref>;
using GVariantPtr = HandlePtr<GVariant, g_variant_unref>;
using GHashTablePtr = HandlePtr<GHashTable, g_hash_table_unref>;
using GMainContextPtr = HandlePtr<GMainContext, g_main_context_unref>;
// The list only; its elements are not owned.
using GListPtr = HandlePtr<GList, g_list_free>;

inline void destroy_source(GSource* source) {
    g_source_destroy(source);
    g_source_unref(source);
}
// Destroyed (taken off its context) and released.
using GSourcePtr = HandlePtr<GSource, destroy_source>;

// A new strong reference to `object` (none for null).
template <class T>
GObjectPtr<T> add_ref(T* object) {
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// Keeps `data` as `object`'s data under `key`: it goes when the object does, or when other
// data takes the key. Answers the data.
template <class T>
T* keep_as_data(gpointer object, const char* key, std::unique_ptr<T> data) {
    T* kept = data.release();
    g_object_set_data_full(G_OBJECT(object), key, kept,
                           [](gpointer held) { delete static_cast<T*>(held); });
    return kept;
}

inline void clear_weak_ref(GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
}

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
    HandlePtr<GWeakRef, clear_weak_ref> m_ref;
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

// Every signal handler is connected through one of these, which says how long the handler and
// its data live.
//
// The data has an owner, which keeps the answer: the handler goes when that owner does.
[[nodiscard]] inline SignalConnection connect_signal(gpointer instance, const char* signal,
                                                     GCallback handler, gpointer data,
                                                     GConnectFlags flags = GConnectFlags(0)) {
    return SignalConnection(instance,
                            g_signal_connect_data(instance, signal, handler, data, nullptr, flags));
}

// A handler without data: it reads what it needs from the instance, and goes with it.
inline void connect_for_life(gpointer instance, const char* signal, GCallback handler,
                             GConnectFlags flags = GConnectFlags(0)) {
    g_signal_connect_data(instance, signal, handler, nullptr, nullptr, flags);
}

// The handler owns `data`, which goes with it when the instance goes. Answers the data.
template <class T>
T* connect_owning(gpointer instance, const char* signal, GCallback handler, std::unique_ptr<T> data,
                  GConnectFlags flags = GConnectFlags(0)) {
    T* owned = data.release();
    g_signal_connect_data(
        instance, signal, handler, owned,
        [](gpointer held, GClosure*) { delete static_cast<T*>(held); }, flags);
    return owned;
}

// The data is another object, `object`: the handler goes as soon as either goes.
inline void connect_while_alive(gpointer instance, const char* signal, GCallback handler,
                                gpointer object) {
    g_signal_connect_object(instance, signal, handler, object, GConnectFlags(0));
}

}  // namespace tc::gtk
