// The command writes nothing unless it fails. Preloaded, this writes for it before main(), in the
// way that $STRAY_OUTPUT names.
#include <cstdio>
#include <cstdlib>
#include <string_view>

[[gnu::constructor]] static void write_stray_output() {
  const char* setting = getenv("STRAY_OUTPUT");
  const std::string_view way = setting ? setting : "";
  fputs("stray;", way == "stderr" ? stderr : stdout);
  if (way == "flushed") fflush(stdout);
}
