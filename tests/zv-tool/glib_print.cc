// Prints its standard input with one call of g_print(), in the locale of its environment: the
// conversion into the locale's character set that the tool's output must match.
#include <glib.h>

#include <clocale>
#include <iostream>
#include <iterator>
#include <string>

int main() {
  std::setlocale(LC_ALL, "");
  const std::string text{std::istreambuf_iterator<char>(std::cin), {}};
  g_print("%s", text.c_str());
}
