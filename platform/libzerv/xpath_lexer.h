// Splits a query into tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zerv::xpath {

enum class token_kind : uint8_t {
  end,
  name,
  function,  // A name that "(" follows.
  literal,   // Its text includes the quotes.
  number,
  symbol,
};

struct token {
  token_kind kind = token_kind::end;
  std::string_view text;
};

class lexer {
 public:
  explicit lexer(std::string_view query);

  const token& current() const { return current_; }
  token take();
  // Takes the current token if it is spelled so.
  bool accept(std::string_view text);
  void expect(std::string_view text);

  // These throw a failure that tells where the current token stands.
  [[noreturn]] void fail(const std::string& reason) const;
  [[noreturn]] void fail_expecting(const std::string& expected) const;

 private:
  token scan(std::string_view rest) const;

  std::string_view query_;
  size_t offset_ = 0;  // Of the current token.
  token current_;
};

}  // namespace zerv::xpath
