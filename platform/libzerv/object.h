// GObjects that carry a C++ state.
#pragma once

#include <glib-object.h>

#include <memory>

namespace zerv {

struct object_unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using object_ptr = std::unique_ptr<T, object_unref>;

template <typename T>
object_ptr<T> share_object(T* object) {
  return object_ptr<T>(g_object_ref(object));
}

// T begins with a GObject, keeps all else in its member `state` and has a `type_name`. It may add
// properties in a static `class_init`.
template <typename T>
object_ptr<T> make_object() {
  constexpr GClassInitFunc class_init = [](gpointer type_class, gpointer) {
    auto* object_class = static_cast<GObjectClass*>(type_class);
    object_class->finalize = [](GObject* object) {
      std::destroy_at(&reinterpret_cast<T*>(object)->state);
      G_OBJECT_CLASS(g_type_class_peek(G_TYPE_OBJECT))->finalize(object);
    };
    if constexpr (requires { T::class_init(object_class); }) T::class_init(object_class);
  };
  constexpr GInstanceInitFunc instance_init = [](GTypeInstance* instance, gpointer) {
    std::construct_at(&reinterpret_cast<T*>(instance)->state);
  };
  static const GType type =
      g_type_register_static_simple(G_TYPE_OBJECT, T::type_name, sizeof(GObjectClass), class_init,
                                    sizeof(T), instance_init, GTypeFlags{});
  return object_ptr<T>(static_cast<T*>(g_object_new(type, nullptr)));
}

}  // namespace zerv
