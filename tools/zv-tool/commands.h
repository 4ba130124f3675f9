// The five commands. Each is a ZvToolHandler.
#pragma once

#include "state.h"

// A handler that returns false must also set the error, because main() reads its message without
// checking for null.
bool zv_tool_dump(ZvToolPrivate* state, gchar** values, GError** error);
bool zv_tool_export(ZvToolPrivate* state, gchar** values, GError** error);
bool zv_tool_query(ZvToolPrivate* state, gchar** values, GError** error);
bool zv_tool_query_file(ZvToolPrivate* state, gchar** values, GError** error);
bool zv_tool_compile(ZvToolPrivate* state, gchar** values, GError** error);
