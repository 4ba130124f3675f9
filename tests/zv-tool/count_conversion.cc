// Preloaded into the tool: counts the bytes that are handed to iconv() for conversion, and writes
// the sum into the file that $CONVERSION_COUNT names when the process ends.
#include <dlfcn.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct byte_count {
  unsigned long long bytes = 0;
  ~byte_count() {
    if (FILE* file = std::fopen(std::getenv("CONVERSION_COUNT"), "w")) {
      std::fprintf(file, "%llu\n", bytes);
      std::fclose(file);
    }
  }
} handed;

}  // namespace

extern "C" size_t iconv(iconv_t converter, char** input, size_t* input_left, char** output,
                        size_t* output_left) {
  if (input && *input) handed.bytes += *input_left;
  static const auto next = reinterpret_cast<size_t (*)(iconv_t, char**, size_t*, char**, size_t*)>(
      dlsym(RTLD_NEXT, "iconv"));
  return next(converter, input, input_left, output, output_left);
}
