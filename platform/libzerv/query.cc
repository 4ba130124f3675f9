// The C interface to queries and their results.
#include <zerv.h>

#include "failure.h"
#include "node_streams.h"
#include "silo.h"
#include "silo_text.h"
#include "xpath_parser.h"

using namespace zerv;

// Parses an XPath text against the loaded image, searches that image, and wraps each element found
// in an object that can be exported as XML. zv_silo_query() does parsing and search in one call,
// while a ZvQuery kept by the caller can be run repeatedly. Queries and nodes each hold a share of
// the image, so nodes remain exportable after the silo loads again, but older queries are then
// refused.
struct ZvQuery {
  static constexpr char type_name[] = "ZvQuery";
  GObject parent;
  struct {
    std::string xpath;
    std::shared_ptr<const silo_image> image;  // The paths hold offsets of its names.
    std::vector<xpath::path> paths;
  } state;
};

// A position has meaning only within its own image, so the two are kept together.
struct ZvNode {
  static constexpr char type_name[] = "ZvNode";
  GObject parent;
  struct {
    std::shared_ptr<const silo_image> image;
    position element;
  } state;
};

namespace {

GPtrArray* find_elements(const ZvQuery& query, guint32 limit) {
  const auto& image = query.state.image;
  const auto stream = xpath::select(*image, query.state.paths, xpath::document_node);
  // Owns the nodes added so far, so an exception in the loop releases them with the array.
  g_autoptr(GPtrArray) results = g_ptr_array_new_with_free_func(g_object_unref);
  // A limit of 0 means no limit. Only elements count towards it, not the nodes skipped below.
  while (limit == 0 || results->len < limit) {
    const std::optional<xpath::node> found = stream->take();
    if (!found) break;
    // "." and ".." can also arrive at text and at the document.
    if (image->kind(found->at) != node_kind::element) continue;
    object_ptr<ZvNode> node = make_object<ZvNode>();
    node->state = {image, found->at};
    g_ptr_array_add(results, node.release());
  }
  return g_steal_pointer(&results);
}

}  // namespace

void zv_query_context_set_limit(ZvQueryContext* context, guint32 limit) { context->limit = limit; }

void zv_query_context_clear(ZvQueryContext* context) { *context = {}; }

ZvQuery* zv_query_new_full(ZvSilo* silo, const gchar* xpath, guint query_flags, GError** error) {
  return guarded(error, [&] {
    const stopwatch watch;
    const auto& image = loaded_image(silo);
    object_ptr<ZvQuery> query = make_object<ZvQuery>();
    query->state = {xpath, image, xpath::parse(xpath, *image, query_flags & ZV_QUERY_MERGE_STEPS)};
    silo->state.timings.record(ZV_PROFILE_QUERIES, watch, "parse: " + query->state.xpath);
    return query.release();
  });
}

GPtrArray* zv_silo_query_with_context(ZvSilo* silo, ZvQuery* query, ZvQueryContext* context,
                                      GError** error) {
  return guarded(error, [&] {
    // Compares the identity of the images, not their contents: loading the same file again makes a
    // new image, and the query must be parsed anew.
    if (query->state.image != loaded_image(silo)) {
      throw failure(G_IO_ERROR_INVALID_ARGUMENT, "The query was made for another silo");
    }
    const stopwatch watch;
    g_autoptr(GPtrArray) results = find_elements(*query, context->limit);
    // Recorded before the check for an empty result, so a search that finds nothing is timed as
    // well.
    silo->state.timings.record(ZV_PROFILE_SEARCHES, watch,
                               "search: " + std::to_string(results->len) + " found");
    // No match is a failure, so an array that is returned has at least one node.
    if (results->len == 0) {
      throw failure(G_IO_ERROR_NOT_FOUND, "No element matches " + query->state.xpath);
    }
    return g_steal_pointer(&results);
  });
}

GPtrArray* zv_silo_query(ZvSilo* silo, const gchar* xpath, guint32 limit, GError** error) {
  g_autoptr(ZvQuery) query = zv_query_new_full(silo, xpath, ZV_QUERY_MERGE_STEPS, error);
  // On failure `error` already describes the parse, and the search must not run without a query.
  if (!query) return nullptr;
  ZvQueryContext context{limit};
  return zv_silo_query_with_context(silo, query, &context, error);
}

gchar* zv_node_export(ZvNode* node, guint export_flags, GError** error) {
  return guarded(error,
                 [&] { return to_xml(*node->state.image, node->state.element, export_flags); });
}
