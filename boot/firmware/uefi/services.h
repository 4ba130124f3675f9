// The system table with its boot and runtime services and its consoles (UEFI, chapters 4, 7, 8 and
// 12), as far as the stub uses them.
#pragma once

#include "core/efi_memory_map.h"
#include "firmware/uefi/types.h"

namespace boot {

struct efi_device_path;

enum class efi_allocate_type : uint32_t { max_address = 1, address = 2 };
enum class efi_locate_search : uint32_t { by_protocol = 2 };
enum class efi_event_type : uint32_t { timer = 0x80000000 };
enum class efi_timer_delay : uint32_t { relative = 2 };

struct efi_boot_services {
  efi_table_header header;
  efi_unused raise_tpl, restore_tpl;
  efi_function<efi_status(efi_allocate_type, efi_memory_type, efi_size pages, uint64_t* address)>
      allocate_pages;
  efi_function<efi_status(uint64_t address, efi_size pages)> free_pages;
  efi_function<efi_status(efi_size* map_size, void* map, efi_uintn* map_key,
                          efi_uintn* descriptor_size, uint32_t* descriptor_version)>
      get_memory_map;
  efi_function<efi_status(efi_memory_type, efi_size size, void** buffer)> allocate_pool;
  efi_function<efi_status(void* buffer)> free_pool;
  efi_function<efi_status(efi_event_type, efi_uintn notify_tpl, void* notify_function,
                          void* notify_context, efi_event* event)>
      create_event;
  efi_function<efi_status(efi_event, efi_timer_delay, uint64_t hundreds_of_ns)> set_timer;
  efi_function<efi_status(efi_size count, const void* events, efi_uintn* index)> wait_for_event;
  efi_unused signal_event;
  efi_function<efi_status(efi_event)> close_event;
  efi_unused check_event;
  efi_unused install_protocol_interface, reinstall_protocol_interface, uninstall_protocol_interface;
  efi_function<efi_status(efi_handle, const efi_guid*, void** interface)> handle_protocol;
  efi_unused reserved, register_protocol_notify, locate_handle;
  efi_function<efi_status(const efi_guid*, const efi_device_path** path, efi_handle* device)>
      locate_device_path;
  efi_function<efi_status(const efi_guid*, void* table)> install_configuration_table;
  efi_unused load_image, start_image;
  efi_function<efi_status(efi_handle image, efi_status, efi_size data_size, char16_t* data)> exit;
  efi_unused unload_image;
  efi_function<efi_status(efi_handle image, efi_uintn map_key)> exit_boot_services;
  efi_unused get_next_monotonic_count;
  efi_function<efi_status(efi_uintn microseconds)> stall;
  efi_unused set_watchdog_timer, connect_controller;
  efi_function<efi_status(efi_handle controller, efi_handle driver, efi_handle child)>
      disconnect_controller;
  efi_unused open_protocol, close_protocol, open_protocol_information, protocols_per_handle;
  efi_function<efi_status(efi_locate_search, const efi_guid*, void* search_key, efi_uintn* count,
                          void** handles)>
      locate_handle_buffer;
  efi_function<efi_status(const efi_guid*, void* registration, void** interface)> locate_protocol;
};
static_assert(offsetof(efi_boot_services, locate_protocol) == 0x140);

inline constexpr efi_guid efi_global_variable_guid = "8be4df61-93ca-11d2-aa0d-00e098032b8c"_guid;
inline constexpr uint32_t efi_variable_non_volatile = bit(0);

struct efi_runtime_services {
  efi_table_header header;
  efi_unused get_time, set_time, get_wakeup_time, set_wakeup_time;
  efi_unused set_virtual_address_map, convert_pointer;
  efi_function<efi_status(const char16_t* name, const efi_guid* vendor, uint32_t* attributes,
                          efi_size* size, void* data)>
      get_variable;
  efi_unused get_next_variable_name;
  efi_function<efi_status(const char16_t* name, const efi_guid* vendor, uint32_t attributes,
                          efi_size size, const void* data)>
      set_variable;
};

struct efi_input_key {
  uint16_t scan_code;
  char16_t character;
};

struct efi_text_input {
  efi_unused reset;
  efi_function<efi_status(efi_text_input*, efi_input_key* key)> read_key_stroke;
  efi_event wait_for_key;
};

struct efi_text_output {
  efi_unused reset;
  efi_function<efi_status(efi_text_output*, const char16_t* text)> output_string;
};

struct efi_system {
  static constexpr uint64_t signature = 0x5453595320494249;  // "IBI SYST"

  efi_table_header header;
  const char16_t* firmware_vendor;
  uint32_t firmware_revision;
  efi_handle console_in_handle;
  efi_text_input* con_in;
  efi_handle console_out_handle;
  efi_text_output* con_out;
  efi_unused standard_error_handle, std_err;
  efi_runtime_services* runtime_services;
  efi_boot_services* boot_services;
  efi_uintn config_table_count;
  const void* config_tables;
};

}  // namespace boot
