// What a module's file tells the loader: the module record with its parameters, the information
// block and the build notes.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Macros, because section attributes and the information block need literals. The build defines
// QUARN_RELEASE.
#define QUARN_MODULE_RECORD_SECTION ".quarn.record"
#define QUARN_MODULE_INFO_SECTION ".quarn.info"  // "key=value" texts, each ended by a zero.
#define QUARN_MODULE_NOTE_SECTION ".note.quarn"
#define QUARN_VERSION_MAGIC QUARN_RELEASE " SMP preempt mod_unload "

namespace quarn {

struct parameter_kind {
  // Leaves the variable alone when it fails.
  int (*parse)(const char* text, size_t length, void* variable);
};

// An int32_t, in decimal with an optional sign.
extern "C" const parameter_kind param_ops_int;

struct module_parameter {
  const char* name;
  const parameter_kind* kind;
  void* variable;
  uint16_t permissions;  // Who may see or change it after the load; 0: nobody.
};

struct module_record {
  const char* name;
  int (*entry)();
  void (*exit)();
  const module_parameter* parameters;
  size_t parameter_count;
};

enum class build_note_type : uint32_t { release = 0x100, options = 0x101 };

// An ELF note. Its owner and its content are each padded to four bytes.
template <typename Content>
struct build_note {
  uint32_t owner_size = sizeof(owner);
  uint32_t content_size = sizeof(Content);
  build_note_type type;
  char owner[sizeof("Quarn")] = "Quarn";
  alignas(uint32_t) Content content;
};

struct build_notes {
  build_note<uint32_t> options{.type = build_note_type::options, .content = 0};
  build_note<char[sizeof(QUARN_RELEASE)]> release{.type = build_note_type::release,
                                                  .content = {QUARN_RELEASE}};
};

}  // namespace quarn
