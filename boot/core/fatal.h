// Warnings and fatal errors, framed by blank lines on the early console.
#pragma once

namespace boot {

void stub_warn(const char* text);

[[noreturn]] void stub_fatal(const char* text);
[[noreturn, gnu::format(printf, 1, 2)]] void stub_fatal_fmt(const char* format, ...);

}  // namespace boot
