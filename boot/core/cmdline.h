// Lookups in the kernel command line, where it lies. They know neither quotes nor "--": a word is
// a run of bytes above 0x20.
#pragma once

#include <stdint.h>

#include <span>

namespace boot {

// Copies the value of the last word "name=VALUE", cut to fit the buffer and terminated. Returns
// the value's whole length, or -1 when there is no such word or no line.
int cmdline_value_at(const char* line, const char* name, std::span<char> buffer);

// The position of the first word that equals `word`, counted from 1. Returns 0 when there is none
// and -1 when there is no line, so a test for "not 0" takes every word as given then.
int cmdline_word_pos_at(const char* line, const char* word);

// The same on the command line of the boot record in use, whose address is 0 when there is none.
uint64_t cmdline_address();
int cmdline_value(const char* name, std::span<char> buffer);
int cmdline_word_pos(const char* word);

}  // namespace boot
