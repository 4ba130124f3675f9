// What the stub hands the kernel while boot services run. A boot that fails before it leaves them
// takes all of it back, so that whatever the firmware starts next finds nothing of this one.
#pragma once

#include "core/boot_data.h"
#include "firmware/allocation.h"

namespace boot {

// The pages, pools and tables that the road can hand over, in the order in which it does, and at
// most one of each kind a boot; boot data nodes are taken back through their chain instead. The
// kinds make the room to take it all back, so something new to hand over needs a kind of its own.
// Handing a kind twice would leave the first out of a take-back: the boot halts there instead.
enum class handed_pages { record, switch_code, kernel, initrd, count };
enum class handed_pool { command_line, ram_map_extension, count };
enum class handed_table { initrd, event_log, unaccepted_memory, count };

// Each of these makes the kernel the owner. The untyped forms serve the typed ones.
memory_region efi_hand_to_kernel(handed_pages kind, efi_pages& pages);
void* efi_hand_pool_to_kernel(handed_pool kind, void* pool);

template <typename T>
T* efi_hand_to_kernel(handed_pool kind, efi_pool<T>& pool) {
  return static_cast<T*>(efi_hand_pool_to_kernel(kind, pool.release()));
}

// Installs the table in place of the one that had the GUID before. A failure leaves `table` as it
// was.
efi_status efi_hand_table_to_kernel(handed_table kind, const efi_guid& guid, void* table);

template <typename T>
efi_status efi_hand_to_kernel(handed_table kind, const efi_guid& guid, efi_pool<T>& table) {
  const efi_status status = efi_hand_table_to_kernel(kind, guid, table.get());
  if (!status.failed()) table.release();
  return status;
}

// Links the node behind all others of the record.
void efi_hand_to_kernel(boot_record& record, efi_pool<boot_data_node>& node, boot_data_type type,
                        uint32_t length);

// Puts the initrd into the record.
void efi_hand_initrd_to_kernel(boot_record& record, memory_region initrd);

// For just before ExitBootServices: once it has been called, the firmware may have stopped some
// of its services, so from here on nothing is taken back.
void efi_hand_over_for_good();

// For a failure while boot services run. Each table makes way for the one it replaced, or for none,
// and the memory goes back to the firmware, but for pages that the firmware will not make writable
// again. A record that a loader brought leads to none of it any more.
void efi_take_back_from_kernel();

}  // namespace boot
