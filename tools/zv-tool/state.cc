// GLib delivers an interrupt through the main loop, so its watch stands only while that runs. At
// any other time the interrupt's default action ends the process at once.
#include "state.h"

#include <glib-unix.h>

#include <csignal>

#include "output.h"

namespace {

gboolean zv_tool_sigint_cb(gpointer state) {
  g_debug("Handling SIGINT");
  g_cancellable_cancel(static_cast<ZvToolPrivate*>(state)->cancellable);
  return G_SOURCE_REMOVE;
}

void zv_tool_cancelled_cb(GCancellable* /*cancellable*/, ZvToolPrivate* state) {
  zv_tool_print("Cancelled!\n");
  g_main_loop_quit(state->loop);
}

}  // namespace

void zv_tool_private_free(ZvToolPrivate* state) {
  if (!state) return;
  g_clear_pointer(&state->commands, g_ptr_array_unref);
  g_clear_pointer(&state->loop, g_main_loop_unref);
  g_clear_pointer(&state->cancellable, g_object_unref);
  g_strfreev(state->tokenize);
  g_free(state);
}

void zv_tool_create_main_loop(ZvToolPrivate* state) {
  state->loop = g_main_loop_new(nullptr, FALSE);
  state->cancellable = g_cancellable_new();
  g_signal_connect(state->cancellable, "cancelled", G_CALLBACK(zv_tool_cancelled_cb), state);
}

void zv_tool_run_main_loop(ZvToolPrivate* state) {
  g_autoptr(GSource) watch = g_unix_signal_source_new(SIGINT);
  g_source_set_callback(watch, zv_tool_sigint_cb, state, nullptr);
  g_source_attach(watch, nullptr);
  g_main_loop_run(state->loop);
  g_source_destroy(watch);  // With the last watch, GLib restores the default action.
}
