// Every truncation of a silo and damage to each of its bytes and cells. The library runs in this
// process, because the cases are too many to start the tool for each.
#include <gtest/gtest.h>
#include <zerv.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr char document[] =
    "<a k='v' l='2'>x<b>Größe, two</b><!--c--><c k='w'><b/><?p q?>1</c><c/></a><d>y</d>";

// They climb to parents, join paths, use positions and compare texts and attributes, so that a
// silo loaded by force is read from many sides.
constexpr const char* queries[] = {
    "//*",
    "//..",
    "//c[last()] | a/b/..//b",
    "//*[.//. = 'c' or @k = 'w' or text() > 0 or @l/.. = ..]",
    "//*[has-word('größe') or contains(., 'y')]",
};

// Compiles the document into a silo for each test and keeps its bytes in `sound_`. The tests
// damage copies of them and hand each to try_damage(), which calls loads() without and then with
// force.
class damaged_silo : public testing::Test {
 protected:
  void SetUp() override {
    g_autofree char* folder = g_dir_make_tmp(nullptr, nullptr);
    ASSERT_TRUE(folder);
    folder_ = folder;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // builder reads it.
    std::ofstream(folder_ / "xml") << document;

    g_autoptr(GFile) input = file("xml");
    g_autoptr(GFile) output = file("silo");
    g_autoptr(ZvBuilder) builder = zv_builder_new();
    g_autoptr(ZvBuilderSource) source = zv_builder_source_new();
    g_autoptr(ZvBuilderFixup) fixup = zv_builder_fixup_new("b", tokenize_b, nullptr, nullptr);
    zv_builder_source_add_fixup(source, fixup);
    ASSERT_TRUE(
        zv_builder_source_load_file(source, input, ZV_SOURCE_KEEP_COMMENTS, nullptr, nullptr));
    zv_builder_import_source(builder, source);
    g_autoptr(ZvSilo) silo = zv_builder_ensure(builder, output, 0, nullptr, nullptr);
    ASSERT_TRUE(silo);

    std::ifstream compiled(folder_ / "silo");
    sound_.assign(std::istreambuf_iterator<char>(compiled), {});
    // Unless the intact bytes load, a refusal of damaged ones proves nothing.
    ASSERT_TRUE(loads(sound_, 0));
  }

  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Whatever loads is put to every use, under the eyes of the sanitizers.
  bool loads(const std::string& bytes, guint flags) const {
    std::filesystem::remove(folder_ / "silo");  // Truncating would make the disk flush it.
    std::ofstream(folder_ / "silo") << bytes;
    g_autoptr(GFile) path = file("silo");
    g_autoptr(ZvSilo) silo = zv_silo_new();
    g_autoptr(GError) error = nullptr;
    if (!zv_silo_load_from_file(silo, path, flags, nullptr, &error)) {
      // Damage must be reported as invalid data; any other error fails the test.
      EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA));
      return false;
    }
    expect_text(zv_silo_to_string(silo, nullptr));
    expect_text(zv_silo_export(silo, 0, nullptr));
    for (const char* query : queries) {
      g_autoptr(GPtrArray) results = zv_silo_query(silo, query, 0, nullptr);
      // A query may fail on a damaged silo. That leaves `results` null and does not fail the test.
      for (guint index = 0; results && index < results->len; ++index) {
        expect_text(zv_node_export(static_cast<ZvNode*>(results->pdata[index]), 0, nullptr));
      }
    }
    return true;
  }

  // Returns whether the damage got past a forced load.
  bool try_damage(const std::string& bytes) const {
    // Without force, only the intact bytes may load. The comparison is needed because writing 0
    // over a cell that holds 0 changes nothing.
    EXPECT_EQ(loads(bytes, 0), bytes == sound_);
    return loads(bytes, ZV_LOAD_FORCE);
  }

  std::string sound_;

 private:
  static gboolean tokenize_b(ZvBuilderFixup*, ZvBuilderNode* node, gpointer, GError**) {
    if (g_str_equal(zv_builder_node_get_element(node), "b")) zv_builder_node_tokenize_text(node);
    return TRUE;
  }

  // Takes ownership of the text and frees it, also when the check fails.
  static void expect_text(char* text) {
    EXPECT_TRUE(text && g_utf8_validate(text, -1, nullptr));
    g_free(text);
  }

  GFile* file(const char* name) const { return g_file_new_for_path((folder_ / name).c_str()); }

  std::filesystem::path folder_;
};

TEST_F(damaged_silo, no_truncation_loads) {
  for (size_t size = 0; size < sound_.size(); ++size) {
    // Even force must not load a shortened silo, the empty one included.
    EXPECT_FALSE(try_damage(sound_.substr(0, size))) << size;
  }
}

TEST_F(damaged_silo, each_flipped_bit_is_noticed_and_harmless_under_force) {
  size_t forced = 0;
  for (size_t bit = 0; bit < sound_.size() * 8; ++bit) {
    SCOPED_TRACE(bit);
    std::string bytes = sound_;
    // Bit 13, for example, is mask 0x20 in byte 1.
    bytes[bit / 8] ^= 1 << bit % 8;
    forced += try_damage(bytes);
  }
  // Some damage must get past the forced load, or the queries would never have run on a damaged
  // silo.
  EXPECT_GT(forced, 0);
}

// Small numbers pass for positions, kinds and offsets, and so make loops and overlapping records.
TEST_F(damaged_silo, each_plausible_cell_is_noticed_and_harmless_under_force) {
  size_t forced = 0;
  for (size_t offset = 0; offset + sizeof(uint32_t) <= sound_.size(); offset += sizeof(uint32_t)) {
    // Fifty values for each aligned cell; -1 and -2 read as 0xffffffff and 0xfffffffe where a cell
    // is unsigned.
    for (int32_t value = -2; value < 48; ++value) {
      SCOPED_TRACE(testing::Message() << value << " at " << offset);
      std::string bytes = sound_;
      std::memcpy(&bytes[offset], &value, sizeof(value));
      forced += try_damage(bytes);
    }
  }
  EXPECT_GT(forced, 0);
}

}  // namespace
