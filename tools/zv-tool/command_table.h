// The table of commands: filling it, summing it up for the help text, and calling one.
#pragma once

#include "state.h"

// `values` are the words after the command word. A handler that fails sets the error.
using ZvToolHandler = bool (*)(ZvToolPrivate* state, gchar** values, GError** error);

struct ZvToolItem {
  gchar* name;
  gchar* arguments;
  gchar* description;
  ZvToolHandler handler;
};

void zv_tool_item_free(gpointer item);
// Takes pointers to the array's elements, as g_ptr_array_sort() gives them.
gint zv_tool_sort_command_name_cb(gconstpointer a, gconstpointer b);

// `names` is a name and its aliases, separated by commas.
void zv_tool_add(GPtrArray* commands, const char* names, const char* arguments,
                 const char* description, ZvToolHandler handler);

// The caller frees the text.
gchar* zv_tool_summary(const GPtrArray* commands);

// `words` are the command word, if there is one, and its values.
bool zv_tool_dispatch(ZvToolPrivate* state, gchar** words, GError** error);

// Sets the kind of error that the help text follows, and returns false.
bool zv_tool_usage_error(GError** error, const char* message);
bool zv_tool_is_usage_error(const GError* error);
