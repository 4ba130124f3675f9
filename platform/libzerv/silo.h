// The silo object, as the rest of the library sees it.
#pragma once

#include <zerv.h>

#include <memory>
#include <string>
#include <vector>

#include "object.h"
#include "profile.h"
#include "silo_image.h"

namespace zerv {

struct monitor_release {
  void operator()(GFileMonitor* monitor) const;
};

struct silo_state {
  std::string path;
  // Queries and nodes share the image, so they outlive the silo and its next load.
  std::shared_ptr<const silo_image> image;
  std::vector<std::unique_ptr<GFileMonitor, monitor_release>> monitors;
  bool valid = false;
  profile timings;
};

struct load_options {
  bool force = false;
  bool watch = false;
};

void load_silo(ZvSilo* silo, const std::string& path, load_options options);

// Throws when nothing has been loaded.
const std::shared_ptr<const silo_image>& loaded_image(ZvSilo* silo);

}  // namespace zerv

struct ZvSilo {
  static constexpr char type_name[] = "ZvSilo";
  static void class_init(GObjectClass* object_class);

  GObject parent;
  zerv::silo_state state;
};
