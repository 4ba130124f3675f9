#include "early/realmode/cpu_check.h"

#include "early/realmode/cmdline.h"
#include "early/realmode/console.h"
#include "early/realmode/cpu.h"
#include "early/realmode/cpu_probe.h"
#include "early/realmode/format.h"
#include "early/realmode/text.h"

namespace boot::realmode {
namespace {

constexpr uint32_t level_before_probe = 4;
constexpr uint32_t level_long_mode = 64;

// Bits of leaf_1_edx.
constexpr uint32_t fpu = 1 << fpu_bit;
constexpr uint32_t msr = 1 << 5;
constexpr uint32_t pae = 1 << 6;
constexpr uint32_t cx8 = 1 << 8;
constexpr uint32_t cmov = 1 << 15;
constexpr uint32_t fxsr = 1 << 24;
constexpr uint32_t sse = 1 << 25;
constexpr uint32_t sse2 = 1 << 26;
// Of extended_edx.
constexpr uint32_t long_mode = 1 << 29;

constexpr uint32_t realmode_required_flags[capability_words] = {
    fpu | msr | pae | cx8 | cmov | fxsr | sse | sse2, long_mode};

struct feature_name {
  uint8_t word, bit;
  char name[6];
};

constexpr feature_name realmode_feature_names[] = {
    {leaf_1_edx, 0, "fpu"},  {leaf_1_edx, 5, "msr"},   {leaf_1_edx, 6, "pae"},
    {leaf_1_edx, 8, "cx8"},  {leaf_1_edx, 15, "cmov"}, {leaf_1_edx, 24, "fxsr"},
    {leaf_1_edx, 25, "sse"}, {leaf_1_edx, 26, "sse2"}, {extended_edx, 29, "lm"},
    {synthetic, 20, "nopl"}, {synthetic, 25, "cpuid"},
};

constexpr cpu_state& state = realmode_cpu_state;

// Returns a mask with a bit for each word that lacks something.
uint32_t realmode_cpu_flags_check() {
  uint32_t words = 0;
  for (uint32_t word = 0; word < capability_words; ++word) {
    state.missing[word] = realmode_required_flags[word] & ~state.flags[word];
    if (state.missing[word]) words |= 1 << word;
  }
  return words;
}

void probe() {
  realmode_cpu_probe();
  if (state.flags[extended_edx] & long_mode) state.level = level_long_mode;
}

bool vendor_is(const char (&name)[sizeof(state.vendor) + 1]) {
  const char* vendor = reinterpret_cast<const char*>(state.vendor);
  return take_prefix(vendor, name);
}

void enable_amd_sse() {
  constexpr uint32_t hardware_configuration = 0xc0010015;
  constexpr uint64_t sse_disabled = 1 << 15;
  cpu::write_msr(hardware_configuration, cpu::read_msr(hardware_configuration) & ~sse_disabled);
  probe();
}

void enable_centaur_cx8() {
  constexpr uint32_t feature_control = 0x1107;
  constexpr uint64_t cx8_enabled = 1 << 1 | 1 << 7;
  cpu::write_msr(feature_control, cpu::read_msr(feature_control) | cx8_enabled);
  state.flags[leaf_1_edx] |= cx8;
}

// The features are there; a mask only keeps CPUID from reporting them.
void read_transmeta_features_unmasked() {
  constexpr uint32_t feature_mask = 0x80860004;
  const uint64_t saved = cpu::read_msr(feature_mask);
  cpu::write_msr(feature_mask, saved | UINT32_MAX);
  state.flags[leaf_1_edx] = cpu::cpuid(cpuid_features_leaf).edx;
  cpu::write_msr(feature_mask, saved);
}

bool may_hide_pae() { return state.family == 6 && (state.model == 9 || state.model == 13); }

void force_pae_if_asked() {
  if (cmdline_has("forcepae")) {
    realmode_puts("WARNING: Forcing PAE in CPU flags\n");
    state.flags[leaf_1_edx] |= pae;
  } else {
    realmode_puts("WARNING: PAE disabled. Use parameter 'forcepae' to enable at your own risk!\n");
  }
}

void try_vendor_remedy(uint32_t missing) {
  if (vendor_is("AuthenticAMD") && !(missing & ~(sse | sse2))) {
    enable_amd_sse();
  } else if (vendor_is("CentaurHauls") && missing == cx8 && state.model >= 6) {
    enable_centaur_cx8();
  } else if (vendor_is("GenuineTMx86")) {
    read_transmeta_features_unmasked();
  } else if (vendor_is("GenuineIntel") && missing == pae && may_hide_pae()) {
    force_pae_if_asked();
  }
}

void report_level() {
  // Family 15 came after family 6, but has no name of this kind.
  char name[sizeof("i1486")];
  realmode_sprintf(name, "i%d86", state.level == 15 ? 6 : state.level);
  realmode_printf("This kernel requires an %s CPU, ", "x86-64");
  realmode_printf("but only detected an %s CPU.\n", name);
}

void report_feature(uint32_t word, uint32_t bit) {
  for (const feature_name& feature : realmode_feature_names) {
    if (feature.word == word && feature.bit == bit) {
      realmode_printf("%s ", feature.name);
      return;
    }
  }
  realmode_printf("%d:%d ", word, bit);
}

void report_missing_features() {
  realmode_puts("This kernel requires the following features not present on the CPU:\n");
  for (uint32_t word = 0; word < capability_words; ++word) {
    for (uint32_t bit = 0; bit < 32; ++bit) {
      if (state.missing[word] >> bit & 1) report_feature(word, bit);
    }
  }
  realmode_putchar('\n');
}

}  // namespace

int realmode_cpu_check() {
  state = {};
  state.level = level_before_probe;
  probe();
  if (realmode_cpu_flags_check() == 1 << leaf_1_edx) try_vendor_remedy(state.missing[leaf_1_edx]);

  if (state.level < level_long_mode) {
    report_level();
    return -1;
  }
  if (realmode_cpu_flags_check()) {
    report_missing_features();
    return -1;
  }
  return 0;
}

}  // namespace boot::realmode
