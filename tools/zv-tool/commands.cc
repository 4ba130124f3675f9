// What each command asks of libzerv, which does all the work on silos.
#include "commands.h"

#include <zerv.h>

#include <span>

#include "command_table.h"
#include "output.h"

namespace {

constexpr guint result_format = ZV_EXPORT_LINE_BREAKS | ZV_EXPORT_EMPTY_TAGS;
constexpr guint one_line_format = 0;
constexpr guint document_format = result_format | ZV_EXPORT_DECLARATION | ZV_EXPORT_END_LINES;
constexpr guint query_profile = ZV_PROFILE_FILES | ZV_PROFILE_QUERIES | ZV_PROFILE_SEARCHES;
constexpr guint source_flags = ZV_SOURCE_KEEP_BLANKS | ZV_SOURCE_KEEP_COMMENTS;
constexpr guint ensure_flags = ZV_ENSURE_REUSE | ZV_ENSURE_FILTER_LOCALES | ZV_ENSURE_WATCH;
constexpr guint32 no_limit = 0;

constexpr char expected_silos[] = "Invalid arguments, expected FILENAME -- e.g. `example.zerv`";

// Covers a null-terminated vector without its terminator. A null vector gives an empty span, as
// g_strv_length() must not be called with null.
std::span<gchar*> zv_tool_words(gchar** vector) {
  return {vector, vector ? g_strv_length(vector) : 0};
}

// Dump and export pass on the user's `force`, while the query commands load without it.
bool zv_tool_load(ZvSilo* silo, const char* path, bool force, GError** error) {
  g_autoptr(GFile) file = g_file_new_for_path(path);
  return zv_silo_load_from_file(silo, file, force ? ZV_LOAD_FORCE : 0, nullptr, error);
}

// Prints node by node, so when an export fails, the results before it have already been handed to
// the output.
bool zv_tool_print_results(const GPtrArray* results, guint format, GError** error) {
  for (gpointer node : std::span(results->pdata, results->len)) {
    g_autofree gchar* xml = zv_node_export(static_cast<ZvNode*>(node), format, error);
    if (!xml) return false;
    zv_tool_print_xml("RESULT: ");
    zv_tool_print_xml(xml);
    zv_tool_print_xml("\n");
  }
  return true;
}

void zv_tool_print_profile(const ZvToolPrivate* state, ZvSilo* silo) {
  if (state->profile) zv_tool_print("%s", zv_silo_get_profile_string(silo));
}

// A query that fails is only reported, so that the other files still have their turn.
bool zv_tool_run_query_file(ZvSilo* silo, const char* path, GError** error) {
  g_autofree gchar* xpath = nullptr;
  if (!g_file_get_contents(path, &xpath, nullptr, error)) return false;
  // Each newline becomes a NUL, so the string ends at the first one: a file with the lines "//a"
  // and "//b" asks only for "//a".
  g_strdelimit(xpath, "\n", '\0');

  // Kept apart from `error`, because a bad query must not reach the caller as a failure. An
  // unreadable file or a failed export does, and ends the command.
  g_autoptr(GError) query_error = nullptr;
  g_autoptr(GPtrArray) results = zv_silo_query(silo, xpath, no_limit, &query_error);
  if (results) return zv_tool_print_results(results, one_line_format, error);
  zv_tool_print("FAILED: %s\n", query_error->message);
  return true;
}

// Gets the tool's state as its data and tokenizes the text of elements named in `tokenize`. A node
// without an element name matches none, as g_strcmp0() accepts null.
gboolean zv_tool_builder_tokenize_cb(ZvBuilderFixup* /*fixup*/, ZvBuilderNode* node, gpointer state,
                                     GError** /*error*/) {
  for (const char* name : zv_tool_words(static_cast<ZvToolPrivate*>(state)->tokenize)) {
    if (g_strcmp0(zv_builder_node_get_element(node), name) == 0) {
      zv_builder_node_tokenize_text(node);
      // A name listed twice must not tokenize the node twice.
      break;
    }
  }
  return TRUE;
}

bool zv_tool_import(ZvToolPrivate* state, ZvBuilder* builder, const char* path, GError** error) {
  g_autoptr(GFile) file = g_file_new_for_path(path);
  g_autoptr(ZvBuilderSource) source = zv_builder_source_new();
  if (state->tokenize) {
    g_autoptr(ZvBuilderFixup) fixup =
        zv_builder_fixup_new("TextTokenize", zv_tool_builder_tokenize_cb, state, nullptr);
    zv_builder_source_add_fixup(source, fixup);
  }
  // The source joins the builder only after it has loaded, so a file that fails adds nothing.
  if (!zv_builder_source_load_file(source, file, source_flags, nullptr, error)) return false;
  zv_builder_import_source(builder, source);
  return true;
}

// Ends the loop that zv_tool_wait_for_invalidation() runs; `state` arrives as the signal's user
// data.
void zv_tool_silo_invalidated_cb(ZvSilo* /*silo*/, GParamSpec* /*property*/, ZvToolPrivate* state) {
  g_main_loop_quit(state->loop);
}

void zv_tool_wait_for_invalidation(ZvToolPrivate* state, ZvSilo* silo) {
  zv_tool_print("Waiting for invalidation…\n");
  // The handler must be in place before the loop starts, because a change of `valid` is what ends
  // the wait.
  g_signal_connect(silo, "notify::valid", G_CALLBACK(zv_tool_silo_invalidated_cb), state);
  zv_tool_run_main_loop(state);
}

}  // namespace

// Each silo is loaded, printed and released before the next one, so a failure stops the command
// after the earlier texts have gone out.
bool zv_tool_dump(ZvToolPrivate* state, gchar** values, GError** error) {
  if (!values[0]) return zv_tool_usage_error(error, expected_silos);
  for (const char* path : zv_tool_words(values)) {
    g_autoptr(ZvSilo) silo = zv_silo_new();
    if (!zv_tool_load(silo, path, state->force, error)) return false;
    g_autofree gchar* text = zv_silo_to_string(silo, error);
    if (!text) return false;
    zv_tool_print_text(text);
  }
  return true;
}

bool zv_tool_export(ZvToolPrivate* state, gchar** values, GError** error) {
  if (!values[0]) return zv_tool_usage_error(error, expected_silos);
  for (const char* path : zv_tool_words(values)) {
    g_autoptr(ZvSilo) silo = zv_silo_new();
    if (!zv_tool_load(silo, path, state->force, error)) return false;
    g_autofree gchar* xml = zv_silo_export(silo, document_format, error);
    if (!xml) return false;
    zv_tool_print_xml(xml);
  }
  return true;
}

bool zv_tool_query(ZvToolPrivate* state, gchar** values, GError** error) {
  g_autoptr(ZvSilo) silo = zv_silo_new();
  // Cleared at once, because its cleanup also runs on the early returns below.
  g_auto(ZvQueryContext) context = {};
  const std::span words = zv_tool_words(values);
  if (words.size() < 2) {
    return zv_tool_usage_error(
        error, "Invalid arguments, expected FILENAME QUERY [LIMIT] -- e.g. `example.zerv`");
  }

  // Set before the load, since the profile is to cover files as well as queries.
  if (state->profile) zv_silo_set_profile_flags(silo, query_profile);
  if (!zv_tool_load(silo, words[0], /*force=*/false, error)) return false;

  // A word that is no number reads as 0, which equals `no_limit`; "10" reads as 10.
  const guint64 limit = words.size() == 3 ? g_ascii_strtoull(words[2], nullptr, 10) : no_limit;
  zv_query_context_set_limit(&context, static_cast<guint32>(limit));
  g_autoptr(ZvQuery) query = zv_query_new_full(silo, words[1], ZV_QUERY_MERGE_STEPS, error);
  if (!query) return false;
  g_autoptr(GPtrArray) results = zv_silo_query_with_context(silo, query, &context, error);
  if (!results || !zv_tool_print_results(results, result_format, error)) return false;
  zv_tool_print_profile(state, silo);
  return true;
}

// The first word is the silo, loaded once, and each further word is a file that holds a query for
// it.
bool zv_tool_query_file(ZvToolPrivate* state, gchar** values, GError** error) {
  g_autoptr(ZvSilo) silo = zv_silo_new();
  const std::span words = zv_tool_words(values);
  if (words.size() < 2) {
    return zv_tool_usage_error(error, "Invalid arguments, expected FILENAME FILENAME");
  }

  if (!zv_tool_load(silo, words[0], /*force=*/false, error)) return false;
  for (const char* path : words.subspan(1)) {
    if (!zv_tool_run_query_file(silo, path, error)) return false;
  }
  zv_tool_print_profile(state, silo);
  return true;
}

// The first word is the output and the others are the XML files. All of them are imported before
// zv_builder_ensure() is given the output, so a bad input ends the command before that file is
// touched.
bool zv_tool_compile(ZvToolPrivate* state, gchar** values, GError** error) {
  const gchar* const* locales = g_get_language_names();
  g_autoptr(ZvBuilder) builder = zv_builder_new();
  const std::span words = zv_tool_words(values);
  if (words.size() < 2) {
    return zv_tool_usage_error(
        error,
        "Invalid arguments, expected FILE-OUT FILE [FILE] -- e.g. `example.zerv example.xml`");
  }

  // GLib owns this list, so it is not freed. For the locale de_DE it holds de_DE, de and C. The
  // builder needs the names before zv_builder_ensure(), whose flags ask for a filter by locale.
  for (; *locales; ++locales) zv_builder_add_locale(builder, *locales);
  for (const char* path : words.subspan(1)) {
    if (!zv_tool_import(state, builder, path, error)) return false;
  }

  g_autoptr(GFile) output = g_file_new_for_path(words[0]);
  zv_builder_set_profile_flags(builder, state->profile ? ZV_PROFILE_FILES : 0);
  g_autoptr(ZvSilo) silo = zv_builder_ensure(builder, output, ensure_flags, nullptr, error);
  if (!silo) return false;

  // The profile is printed after the wait, so with `wait` set it does not appear until the loop
  // has ended.
  if (state->wait) zv_tool_wait_for_invalidation(state, silo);
  zv_tool_print_profile(state, silo);
  return true;
}
