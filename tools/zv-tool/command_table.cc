// The table is a GPtrArray that owns its items.
#include "command_table.h"

#include <span>

namespace {

// A view into the array's own storage, so it must not be used after an item is added.
std::span<ZvToolItem*> zv_tool_items(const GPtrArray* commands) {
  return {reinterpret_cast<ZvToolItem**>(commands->pdata), commands->len};
}

}  // namespace

// The strings come from GLib and the item from `new` in zv_tool_add(), so each is released in its
// own way. `arguments` may be null, which g_free() ignores.
void zv_tool_item_free(gpointer item) {
  auto* command = static_cast<ZvToolItem*>(item);
  g_free(command->name);
  g_free(command->arguments);
  g_free(command->description);
  delete command;
}

gint zv_tool_sort_command_name_cb(gconstpointer a, gconstpointer b) {
  return g_strcmp0((*static_cast<ZvToolItem* const*>(a))->name,
                   (*static_cast<ZvToolItem* const*>(b))->name);
}

// Each name gets an item with its own copies of the strings, so that items can be freed one by
// one. "list,ls" adds `list` with the description and `ls` with "Alias to list", both with the
// same handler.
void zv_tool_add(GPtrArray* commands, const char* names, const char* arguments,
                 const char* description, ZvToolHandler handler) {
  g_auto(GStrv) parts = g_strsplit(names, ",", -1);
  for (gchar** name = parts; *name; ++name) {
    gchar* text = name == parts ? g_strdup(description) : g_strdup_printf("Alias to %s", parts[0]);
    g_ptr_array_add(commands, new ZvToolItem{g_strdup(*name), g_strdup(arguments), text, handler});
  }
}

gchar* zv_tool_summary(const GPtrArray* commands) {
  constexpr int description_column = 32;
  constexpr int least_gap = 2;

  GString* summary = g_string_new(nullptr);
  for (const ZvToolItem* item : zv_tool_items(commands)) {
    if (summary->len) g_string_append_c(summary, '\n');
    const gsize line_start = summary->len;
    g_string_append_printf(summary, "  %s", item->name);
    if (item->arguments) g_string_append_printf(summary, " %s", item->arguments);

    // An entry "  query FILENAME" takes 16 bytes and leaves a gap of 16. One of 31 bytes leaves 1,
    // too little, so its description moves to the next line. Longer ones make the gap negative,
    // hence the signed type.
    int gap = description_column - static_cast<int>(summary->len - line_start);
    if (gap < least_gap) {
      g_string_append_c(summary, '\n');
      gap = description_column;
    }
    g_string_append_printf(summary, "%*s%s", gap, "", item->description);
  }
  return g_string_free(summary, FALSE);
}

bool zv_tool_dispatch(ZvToolPrivate* state, gchar** words, GError** error) {
  for (const ZvToolItem* item : zv_tool_items(state->commands)) {
    // Without a command word, words[0] is null, which equals no name, so that case ends in the
    // usage error too.
    if (g_strcmp0(item->name, words[0]) == 0) return item->handler(state, words + 1, error);
  }
  return zv_tool_usage_error(error, "Command not found");
}

bool zv_tool_usage_error(GError** error, const char* message) {
  // This domain and code are the mark that zv_tool_is_usage_error() looks for; the message plays
  // no part.
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, message);
  return false;
}

bool zv_tool_is_usage_error(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED);
}
