#include "early/sev/page_bits.h"

#include "core/cpu.h"
#include "core/error.h"
#include "early/ident_map.h"
#include "early/sev/page_state.h"
#include "early/sev/status.h"

namespace boot {
namespace {

// The cache keeps a page's encrypted and unencrypted lines apart. A stale one that is written back
// later would destroy the other.
void flush_from_cache(uint64_t page) {
  constexpr uint64_t cache_line_size = 64;
  cpu::memory_fence();
  for (uint64_t offset = 0; offset < page_size; offset += cache_line_size) {
    cpu::flush_cache_line(page + offset);
  }
}

int page_bits_change(uint64_t address, uint64_t set, uint64_t clear) {
  uint64_t* entry = ident_map_page_entry(address);
  if (!entry) return error::out_of_memory;

  // A page can be validated and rescinded only through an encrypted mapping.
  const uint64_t page = align_down(address, page_size);
  if ((set | clear) & enc_mask) flush_from_cache(page);
  if (clear & enc_mask) snp_page_shared(page);
  *entry = (*entry | set) & ~clear;
  ident_map_flush();
  if (set & enc_mask) snp_page_private(page);
  return 0;
}

}  // namespace

int page_clear_enc(uint64_t address) { return page_bits_change(address, 0, enc_mask); }
int page_set_enc(uint64_t address) { return page_bits_change(address, enc_mask, 0); }
int page_clear_present(uint64_t address) { return page_bits_change(address, 0, page::present); }

}  // namespace boot
