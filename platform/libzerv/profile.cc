// One line for each timing, the same in every locale.
#include "profile.h"

#include <glib.h>

namespace zerv {

void profile::record(unsigned category, const stopwatch& watch, const std::string& what) {
  if (!(flags_ & category)) return;
  char time[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(time, sizeof(time), "%10.3f", watch.milliseconds());
  text_.append(time).append(" ms  ").append(what).append("\n");
}

}  // namespace zerv
