// The tool's state, and how an interrupt reaches its main loop.
#pragma once

#include <gio/gio.h>

struct ZvToolPrivate {
  GCancellable* cancellable;
  GMainLoop* loop;
  GPtrArray* commands;  // Of ZvToolItem.
  gboolean force;
  gboolean wait;
  gboolean profile;
  gchar** tokenize;
};

void zv_tool_private_free(ZvToolPrivate* state);
G_DEFINE_AUTOPTR_CLEANUP_FUNC(ZvToolPrivate, zv_tool_private_free)

// Creates the main loop and the cancellable, whose cancelling ends the loop.
void zv_tool_create_main_loop(ZvToolPrivate* state);

// Runs the main loop until it is quit. Meanwhile SIGINT cancels the cancellable, once.
void zv_tool_run_main_loop(ZvToolPrivate* state);
