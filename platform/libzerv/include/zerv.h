// libzerv: compiles XML into silo files and queries them in place. See docs/silo.md.
//
// Errors are in G_FILE_ERROR (from the system) or G_IO_ERROR, and never G_IO_ERROR_FAILED. Files
// must have a local path. A cancellable is looked at when the call begins.
#pragma once

#include <gio/gio.h>

G_BEGIN_DECLS

// NOLINTBEGIN(modernize-use-using): this header is C.

// GObjects. A silo has the read-only boolean property "valid": it holds a file's contents and,
// if it watches that file, the file has not been changed, replaced or removed since.
typedef struct ZvSilo ZvSilo;
typedef struct ZvNode ZvNode;
typedef struct ZvQuery ZvQuery;
typedef struct ZvBuilder ZvBuilder;
typedef struct ZvBuilderSource ZvBuilderSource;
typedef struct ZvBuilderFixup ZvBuilderFixup;

// An element on its way into a silo. It lasts for one call of a fixup.
typedef struct ZvBuilderNode ZvBuilderNode;

// How a query is run. The caller provides it, filled with zeros.
typedef struct {
  guint32 limit;
} ZvQueryContext;

// Called for each element of a source; FALSE with the error set ends the compilation. It must
// decide by the element's name alone, because zv_builder_ensure() also calls it once for each name
// in a silo to learn whether that silo is up to date.
typedef gboolean (*ZvBuilderFixupFunc)(ZvBuilderFixup* fixup, ZvBuilderNode* node,
                                       gpointer user_data, GError** error);

// NOLINTEND(modernize-use-using)

enum {
  ZV_LOAD_FORCE = 1,  // Accept any version and checksum. The bounds are checked all the same.
};

enum {
  ZV_EXPORT_DECLARATION = 1,  // Begin with an XML declaration.
  ZV_EXPORT_LINE_BREAKS = 2,  // Write a line break in text as it is, not as "&#10;".
  ZV_EXPORT_EMPTY_TAGS = 4,   // Write "<a/>", not "<a></a>".
  ZV_EXPORT_END_LINES = 8,    // End the line after each outermost element.
};

enum {
  ZV_PROFILE_FILES = 2,     // Time compiling, writing and loading.
  ZV_PROFILE_QUERIES = 4,   // Time the translation of queries.
  ZV_PROFILE_SEARCHES = 8,  // Time their evaluation.
};

enum {
  ZV_QUERY_MERGE_STEPS = 1,  // Evaluate "//name" in one pass where no predicate counts siblings.
};

enum {
  ZV_SOURCE_KEEP_BLANKS = 1,    // Keep text that is only white space.
  ZV_SOURCE_KEEP_COMMENTS = 2,  // Keep the comments and processing instructions inside elements.
};

enum {
  ZV_ENSURE_REUSE = 2,           // Leave a silo alone that is up to date.
  ZV_ENSURE_FILTER_LOCALES = 4,  // Leave out elements whose xml:lang is none of the locales.
  ZV_ENSURE_WATCH = 16,          // Let "valid" follow the file while a main loop runs.
};

ZvSilo* zv_silo_new(void);
gboolean zv_silo_load_from_file(ZvSilo* silo, GFile* file, guint load_flags,
                                GCancellable* cancellable, GError** error);

// The caller frees these texts with g_free(). They are UTF-8.
gchar* zv_silo_to_string(ZvSilo* silo, GError** error);
gchar* zv_silo_export(ZvSilo* silo, guint export_flags, GError** error);
gchar* zv_node_export(ZvNode* node, guint export_flags, GError** error);

void zv_silo_set_profile_flags(ZvSilo* silo, guint profile_flags);
// One line for each operation timed so far. The text belongs to the silo and is never NULL.
const gchar* zv_silo_get_profile_string(ZvSilo* silo);

// A limit of 0 is no limit.
void zv_query_context_set_limit(ZvQueryContext* context, guint32 limit);
void zv_query_context_clear(ZvQueryContext* context);

// A query serves only the file that `silo` holds at this moment.
ZvQuery* zv_query_new_full(ZvSilo* silo, const gchar* xpath, guint query_flags, GError** error);

// These return an array that owns its ZvNode objects. No match is G_IO_ERROR_NOT_FOUND.
GPtrArray* zv_silo_query_with_context(ZvSilo* silo, ZvQuery* query, ZvQueryContext* context,
                                      GError** error);
GPtrArray* zv_silo_query(ZvSilo* silo, const gchar* xpath, guint32 limit, GError** error);

ZvBuilder* zv_builder_new(void);
void zv_builder_add_locale(ZvBuilder* builder, const gchar* locale);
void zv_builder_import_source(ZvBuilder* builder, ZvBuilderSource* source);
// The timings go to the silo that zv_builder_ensure() returns.
void zv_builder_set_profile_flags(ZvBuilder* builder, guint profile_flags);
// Compiles the sources into `file`, which is replaced atomically, and loads it.
ZvSilo* zv_builder_ensure(ZvBuilder* builder, GFile* file, guint ensure_flags,
                          GCancellable* cancellable, GError** error);

ZvBuilderSource* zv_builder_source_new(void);
void zv_builder_source_add_fixup(ZvBuilderSource* source, ZvBuilderFixup* fixup);
// Reads the file. It is parsed only when a silo has to be compiled from it.
gboolean zv_builder_source_load_file(ZvBuilderSource* source, GFile* file, guint source_flags,
                                     GCancellable* cancellable, GError** error);

ZvBuilderFixup* zv_builder_fixup_new(const gchar* name, ZvBuilderFixupFunc function,
                                     gpointer user_data, GDestroyNotify release_user_data);

const gchar* zv_builder_node_get_element(ZvBuilderNode* node);
// Stores the words of all text inside the element, for has-word().
void zv_builder_node_tokenize_text(ZvBuilderNode* node);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(ZvSilo, g_object_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC(ZvQuery, g_object_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC(ZvBuilder, g_object_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC(ZvBuilderSource, g_object_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC(ZvBuilderFixup, g_object_unref)
G_DEFINE_AUTO_CLEANUP_CLEAR_FUNC(ZvQueryContext, zv_query_context_clear)

G_END_DECLS
