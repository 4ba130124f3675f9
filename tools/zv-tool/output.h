// Standard output, and the report when it cannot be written.
#pragma once

#include <glib.h>

// For people: through g_print(), in the locale's character set.
void zv_tool_print(const char* format, ...) G_GNUC_PRINTF(1, 2);

// The same for a text of any length, which it does not copy whole. The text is UTF-8.
void zv_tool_print_text(const char* text);

// For XML, which says that it is UTF-8 and must lose no character: the bytes as they are.
void zv_tool_print_xml(const char* xml);

// The command's failure, which it printed, is repeated on standard error if the output was lost.
void zv_tool_keep_failure(const char* message);

// Makes the process end with a message and status 1 if any output was lost. It comes first, before
// anything opens a descriptor.
void zv_tool_watch_output();
