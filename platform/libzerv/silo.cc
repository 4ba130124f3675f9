// The C interface to loading and printing a silo, and the property "valid".
#include "silo.h"

#include <set>

#include "failure.h"
#include "silo_text.h"

namespace zerv {
namespace {

constexpr char valid_property[] = "valid";
constexpr guint valid_property_id = 1;

void set_valid(ZvSilo* silo, bool valid) {
  if (silo->state.valid == valid) return;
  silo->state.valid = valid;
  g_object_notify(&silo->parent, valid_property);
}

// Events also come for changes that leave the contents alone, such as a new mode. A write counts
// in any case, because it may fall into the same clock tick as the one before.
void on_file_event(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, ZvSilo* silo) {
  if (event == G_FILE_MONITOR_EVENT_CHANGED ||
      stamp_of(silo->state.path) != silo->state.image->stamp()) {
    set_valid(silo, false);
  }
}

std::unique_ptr<GFileMonitor, monitor_release> watch_file(ZvSilo* silo, const std::string& path) {
  g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
  g_autoptr(GError) error = nullptr;
  GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, &error);
  if (!monitor) throw failure(*error);
  g_signal_connect_object(monitor, "changed", G_CALLBACK(on_file_event), silo, GConnectFlags{});
  return std::unique_ptr<GFileMonitor, monitor_release>(monitor);
}

}  // namespace

void monitor_release::operator()(GFileMonitor* monitor) const {
  g_file_monitor_cancel(monitor);
  g_object_unref(monitor);
}

void load_silo(ZvSilo* silo, const std::string& path, load_options options) {
  const stopwatch watch;
  silo_state& state = silo->state;

  // Watching comes first, so that no change is missed. A link can change, and so can its target.
  decltype(state.monitors) monitors;
  if (options.watch) {
    for (const std::string& name : std::set{path, resolved_path(path)}) {
      monitors.push_back(watch_file(silo, name));
    }
  }

  state.image = std::make_shared<silo_image>(path, options.force);
  state.path = path;
  state.monitors = std::move(monitors);
  state.timings.record(ZV_PROFILE_FILES, watch,
                       "load: " + std::to_string(state.image->stamp().size) + " bytes");
  set_valid(silo, true);
}

const std::shared_ptr<const silo_image>& loaded_image(ZvSilo* silo) {
  if (!silo->state.image) throw failure(G_IO_ERROR_NOT_INITIALIZED, "No silo has been loaded");
  return silo->state.image;
}

}  // namespace zerv

using namespace zerv;

void ZvSilo::class_init(GObjectClass* object_class) {
  object_class->get_property = [](GObject* object, guint, GValue* value, GParamSpec*) {
    g_value_set_boolean(value, reinterpret_cast<ZvSilo*>(object)->state.valid);
  };
  g_object_class_install_property(
      object_class, valid_property_id,
      g_param_spec_boolean(valid_property, nullptr, nullptr, FALSE, G_PARAM_READABLE));
}

ZvSilo* zv_silo_new() { return make_object<ZvSilo>().release(); }

gboolean zv_silo_load_from_file(ZvSilo* silo, GFile* file, guint load_flags,
                                GCancellable* cancellable, GError** error) {
  return guarded(error, [&] {
    check_cancelled(cancellable);
    load_silo(silo, local_path(file), {.force = (load_flags & ZV_LOAD_FORCE) != 0});
    return true;
  });
}

gchar* zv_silo_to_string(ZvSilo* silo, GError** error) {
  return guarded(error, [&] { return to_listing(*loaded_image(silo)); });
}

gchar* zv_silo_export(ZvSilo* silo, guint export_flags, GError** error) {
  return guarded(error,
                 [&] { return to_xml(*loaded_image(silo), document_position, export_flags); });
}

void zv_silo_set_profile_flags(ZvSilo* silo, guint profile_flags) {
  silo->state.timings.set_flags(profile_flags);
}

const gchar* zv_silo_get_profile_string(ZvSilo* silo) { return silo->state.timings.text().c_str(); }
