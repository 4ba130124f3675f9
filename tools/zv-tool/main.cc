// zv-tool compiles XML files into Zerv silos, and dumps, exports and queries those.
#include <clocale>
#include <cstdlib>

#include "command_table.h"
#include "commands.h"
#include "output.h"
#include "state.h"

namespace {

// Turns a command line into the run of one command and an exit status. main() lets the option
// parser write into the state, fills and sorts the command table, builds the help summary from it,
// and passes the remaining arguments to the dispatcher. A failure is printed on standard output
// and also kept, so that the check at exit can repeat it.
void zv_tool_register_commands(GPtrArray* commands) {
  zv_tool_add(commands, "dump", "ZERVFILE", "Dumps a Zerv file", zv_tool_dump);
  zv_tool_add(commands, "export", "XMLFILE", "Exports a Zerv file", zv_tool_export);
  zv_tool_add(commands, "query", "ZERVFILE XPATH [LIMIT]", "Queries a Zerv file", zv_tool_query);
  zv_tool_add(commands, "query-file", "ZERVFILE [FILE] [FILE]",
              "Queries a Zerv file using an external XPath query", zv_tool_query_file);
  zv_tool_add(commands, "compile", "ZERVFILE XMLFILE [XMLFILE]", "Compile XML to Zerv",
              zv_tool_compile);
}

// Needs an error that is set. The message is kept before it is printed, and the help follows only
// for a usage error.
void zv_tool_report_failure(const GError* error, GOptionContext* context) {
  zv_tool_keep_failure(error->message);
  if (zv_tool_is_usage_error(error)) {
    g_autofree gchar* help = g_option_context_get_help(context, TRUE, nullptr);
    zv_tool_print("%s\n\n%s", error->message, help);
  } else {
    zv_tool_print("%s\n", error->message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  zv_tool_watch_output();
  g_autoptr(ZvToolPrivate) state = g_new0(ZvToolPrivate, 1);
  gboolean verbose = FALSE;
  // The entries hold addresses inside the state, so it must exist before this table and outlive
  // the parsing. Options that are not given keep the zeros of g_new0().
  const GOptionEntry options[] = {
      {"verbose", 'v', 0, G_OPTION_ARG_NONE, &verbose, "Print verbose debug statements", nullptr},
      {"force", 0, 0, G_OPTION_ARG_NONE, &state->force, "Force parsing of invalid files", nullptr},
      {"wait", 'w', 0, G_OPTION_ARG_NONE, &state->wait,
       "Return only when the silo is no longer valid", nullptr},
      {"profile", 'p', 0, G_OPTION_ARG_NONE, &state->profile, "Show profiling information",
       nullptr},
      {"tokenize", 't', 0, G_OPTION_ARG_STRING_ARRAY, &state->tokenize,
       "Tokenize elements for faster search, e.g. name,summary", nullptr},
      {},
  };

  // Until this call the process is in the C locale, where printed text would lose its non-ASCII
  // characters.
  std::setlocale(LC_ALL, "");
  g_setenv("GIO_USE_VFS", "local", TRUE);  // Paths are local, so GIO need not ask any daemon.

  state->commands = g_ptr_array_new_with_free_func(zv_tool_item_free);
  zv_tool_register_commands(state->commands);
  zv_tool_create_main_loop(state);
  g_ptr_array_sort(state->commands, zv_tool_sort_command_name_cb);

  g_autoptr(GOptionContext) context = g_option_context_new(nullptr);
  g_autofree gchar* summary = zv_tool_summary(state->commands);
  g_option_context_set_summary(context, summary);
  g_set_application_name("Binary XML Utility");
  g_option_context_add_main_entries(context, options, nullptr);

  g_autoptr(GError) error = nullptr;
  // Parsing takes the options out of argv: "zv-tool -v dump a" leaves "zv-tool dump a", so argv +
  // 1 starts at the command.
  if (!g_option_context_parse(context, &argc, &argv, &error)) {
    g_autofree gchar* message =
        g_strdup_printf("%s: %s", "Failed to parse arguments", error->message);
    zv_tool_keep_failure(message);
    zv_tool_print("%s\n", message);
    return EXIT_FAILURE;
  }
  // FALSE keeps a value that the user has already set.
  if (verbose) g_setenv("G_MESSAGES_DEBUG", "all", FALSE);

  // A process can be started without even its name.
  if (zv_tool_dispatch(state, argc > 0 ? argv + 1 : argv, &error)) return EXIT_SUCCESS;
  zv_tool_report_failure(error, context);
  return EXIT_FAILURE;
}
