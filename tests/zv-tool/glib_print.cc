// Prints its standard input in the locale of its environment with one call of g_print(), or with
// one call for each piece of as many bytes as its argument gives, each piece ending where a
// character begins: the conversion into the locale's character set that the tool's output must
// match.
#include <glib.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const std::string text{std::istreambuf_iterator<char>(std::cin), {}};
  const size_t piece_size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : text.size();
  for (std::string_view rest = text; !rest.empty();) {
    size_t size = std::min(piece_size, rest.size());
    while (size < rest.size() && (static_cast<unsigned char>(rest[size]) >> 6) == 0b10) ++size;
    g_print("%s", std::string(rest.substr(0, size)).c_str());
    rest.remove_prefix(size);
  }
}
