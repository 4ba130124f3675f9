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

// Creates the main loop and the cancellable, and lets SIGINT end the one through the other.
void zv_tool_watch_interrupt(ZvToolPrivate* state);
