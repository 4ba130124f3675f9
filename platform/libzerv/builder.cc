// The C interface to compiling: builders, their sources and fixups, and the test for being up to
// date.
#include <zerv.h>

#include <algorithm>
#include <set>

#include "failure.h"
#include "silo.h"
#include "xml_reader.h"

using namespace zerv;

struct ZvBuilderNode {
  const char* element;
  bool tokenize = false;
};

struct ZvBuilderFixup {
  static constexpr char type_name[] = "ZvBuilderFixup";
  GObject parent;
  struct {
    std::string name;
    ZvBuilderFixupFunc function;
    std::shared_ptr<void> user_data;
  } state;
};

struct ZvBuilderSource {
  static constexpr char type_name[] = "ZvBuilderSource";
  GObject parent;
  struct {
    std::string path;
    file_contents contents;
    digest contents_digest;
    guint flags;
    std::vector<object_ptr<ZvBuilderFixup>> fixups;
  } state;
};

struct ZvBuilder {
  static constexpr char type_name[] = "ZvBuilder";
  GObject parent;
  struct {
    std::set<std::string> locales;  // As language_key() gives them.
    std::vector<object_ptr<ZvBuilderSource>> sources;
    guint profile_flags;
  } state;
};

namespace {

class digester {
 public:
  void add_number(uint64_t number) { add_bytes(&number, sizeof(number)); }
  void add_digest(const digest& value) { add_bytes(value.data(), value.size()); }
  // The size keeps neighbouring texts apart.
  void add_text(std::string_view text) {
    add_number(text.size());
    add_bytes(text.data(), text.size());
  }

  digest finish() {
    digest result;
    gsize size = result.size();
    g_checksum_get_digest(checksum_.get(), result.data(), &size);
    return result;
  }

 private:
  void add_bytes(const void* bytes, size_t size) {
    g_checksum_update(checksum_.get(), static_cast<const guchar*>(bytes), size);
  }

  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum_{
      g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free};
};

// XML writes "pt-BR", in any case, for the locale "pt_BR".
std::string language_key(std::string_view name) {
  std::string key;
  for (const char character : name) key += character == '-' ? '_' : g_ascii_tolower(character);
  return key;
}

// Runs the source's fixups on an element and tells whether one of them tokenized it.
bool run_fixups(const ZvBuilderSource& source, const char* element) {
  ZvBuilderNode node{element};
  for (const auto& fixup : source.state.fixups) {
    g_autoptr(GError) error = nullptr;
    if (fixup->state.function(fixup.get(), &node, fixup->state.user_data.get(), &error)) continue;
    throw failure(G_IO_ERROR_INVALID_DATA, source.state.path + ": fixup " + fixup->state.name +
                                               ": " + (error ? error->message : "failed"));
  }
  return node.tokenize;
}

// Sums up all that decides a silo's contents. Unchanged inputs have the element `names` that the
// old silo lists, so what the fixups would do is known without parsing. The names end in NUL.
digest fingerprint(const ZvBuilder& builder, guint flags,
                   const std::vector<std::string_view>& names) {
  digester sum;
  sum.add_number(flags & ZV_ENSURE_FILTER_LOCALES);
  sum.add_number(builder.state.locales.size());
  for (const std::string& locale : builder.state.locales) sum.add_text(locale);
  for (const auto& source : builder.state.sources) {
    sum.add_digest(source->state.contents_digest);
    sum.add_number(source->state.flags);
    for (const std::string_view name : names) sum.add_number(run_fixups(*source, name.data()));
  }
  return sum.finish();
}

bool is_up_to_date(const ZvBuilder& builder, const std::string& path, guint flags) {
  std::optional<silo_image> old;
  try {
    old.emplace(path, /*force=*/false);
  } catch (const failure&) {
    return false;  // Missing, damaged or of another version: compiling mends each.
  }
  return old->header().fingerprint == fingerprint(builder, flags, old->strings(element_names));
}

void refuse_input_as_output(const ZvBuilder& builder, const std::string& path) {
  const std::optional<file_stamp> output = stamp_of(path);
  for (const auto& source : builder.state.sources) {
    if (output && output->identity == source->state.contents.identity) {
      throw failure(G_IO_ERROR_INVALID_ARGUMENT,
                    "Refusing to overwrite the input file " + source->state.path);
    }
  }
}

std::string compile(const ZvBuilder& builder, guint flags) {
  const auto keeps_language = [&](std::string_view language) {
    // An empty xml:lang says that the text is in no particular language.
    return !(flags & ZV_ENSURE_FILTER_LOCALES) || language.empty() ||
           builder.state.locales.contains(language_key(language));
  };
  silo_writer writer;
  for (const auto& source : builder.state.sources) {
    const xml_rules rules = {
        .keep_blanks = (source->state.flags & ZV_SOURCE_KEEP_BLANKS) != 0,
        .keep_comments = (source->state.flags & ZV_SOURCE_KEEP_COMMENTS) != 0,
        .keeps_language = keeps_language,
        .tokenizes = [&](const char* element) { return run_fixups(*source, element); },
    };
    read_xml(source->state.contents.bytes, source->state.path, rules, writer);
  }
  return writer.finish(fingerprint(builder, flags, writer.strings(element_names)));
}

void bring_up_to_date(const ZvBuilder& builder, const std::string& path, guint flags,
                      profile& timings) {
  if (flags & ZV_ENSURE_REUSE) {
    const stopwatch checking;
    const bool fresh = is_up_to_date(builder, path, flags);
    timings.record(ZV_PROFILE_FILES, checking, fresh ? "check: up to date" : "check: out of date");
    if (fresh) return;
  }

  const stopwatch compiling;
  const std::string bytes = compile(builder, flags);
  timings.record(ZV_PROFILE_FILES, compiling, "compile");

  const stopwatch writing;
  replace_file(path, bytes);
  timings.record(ZV_PROFILE_FILES, writing, "write: " + std::to_string(bytes.size()) + " bytes");
}

}  // namespace

ZvBuilder* zv_builder_new() { return make_object<ZvBuilder>().release(); }

void zv_builder_add_locale(ZvBuilder* builder, const gchar* locale) {
  builder->state.locales.insert(language_key(locale));
}

void zv_builder_import_source(ZvBuilder* builder, ZvBuilderSource* source) {
  builder->state.sources.push_back(share_object(source));
}

void zv_builder_set_profile_flags(ZvBuilder* builder, guint profile_flags) {
  builder->state.profile_flags = profile_flags;
}

ZvSilo* zv_builder_ensure(ZvBuilder* builder, GFile* file, guint ensure_flags,
                          GCancellable* cancellable, GError** error) {
  return guarded(error, [&] {
    check_cancelled(cancellable);
    const std::string path = local_path(file);
    refuse_input_as_output(*builder, path);

    object_ptr<ZvSilo> silo = make_object<ZvSilo>();
    silo->state.timings.set_flags(builder->state.profile_flags);
    bring_up_to_date(*builder, path, ensure_flags, silo->state.timings);
    load_silo(silo.get(), path, {.watch = (ensure_flags & ZV_ENSURE_WATCH) != 0});
    return silo.release();
  });
}

ZvBuilderSource* zv_builder_source_new() { return make_object<ZvBuilderSource>().release(); }

void zv_builder_source_add_fixup(ZvBuilderSource* source, ZvBuilderFixup* fixup) {
  source->state.fixups.push_back(share_object(fixup));
}

gboolean zv_builder_source_load_file(ZvBuilderSource* source, GFile* file, guint source_flags,
                                     GCancellable* cancellable, GError** error) {
  return guarded(error, [&] {
    check_cancelled(cancellable);
    auto& state = source->state;
    const std::string path = local_path(file);
    state.contents = read_file(path);
    state.path = path;
    state.flags = source_flags;

    digester sum;
    sum.add_text(state.contents.bytes);
    state.contents_digest = sum.finish();
    return true;
  });
}

ZvBuilderFixup* zv_builder_fixup_new(const gchar* name, ZvBuilderFixupFunc function,
                                     gpointer user_data, GDestroyNotify release_user_data) {
  const auto release = [release_user_data](gpointer data) {
    if (release_user_data) release_user_data(data);
  };
  object_ptr<ZvBuilderFixup> fixup = make_object<ZvBuilderFixup>();
  fixup->state = {name, function, {user_data, release}};
  return fixup.release();
}

const gchar* zv_builder_node_get_element(ZvBuilderNode* node) { return node->element; }

void zv_builder_node_tokenize_text(ZvBuilderNode* node) { node->tokenize = true; }
