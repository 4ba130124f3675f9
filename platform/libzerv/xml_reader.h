// Parses XML and hands what is to be kept of it to a silo writer.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "silo_writer.h"

namespace zerv {

struct xml_rules {
  bool keep_blanks = false;
  bool keep_comments = false;
  // Asked with the value of an element's xml:lang.
  std::function<bool(std::string_view language)> keeps_language;
  // Asked for each element that is kept.
  std::function<bool(const char* element)> tokenizes;
};

// Throws a failure that names `path` and the line when the XML is malformed.
void read_xml(std::string_view xml, const std::string& path, const xml_rules& rules,
              silo_writer& writer);

}  // namespace zerv
