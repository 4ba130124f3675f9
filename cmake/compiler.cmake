# The language, the warnings, and the flags of the two special environments.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# The boot code must fit its size and speed limits in every build, so there are no build
# types. The prefix maps keep the folders' names out of the output.
add_compile_options(-O2 -g -Wall -Wextra
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)

# 64-bit code with no operating system below it. SSE may be off, and an exception arrives on the
# current stack, where it would overwrite a red zone.
add_library(freestanding INTERFACE)
target_compile_options(freestanding INTERFACE
  -ffreestanding -mno-red-zone -mgeneral-regs-only -fno-stack-protector -fcf-protection=none
  -fno-asynchronous-unwind-tables -U_FORTIFY_SOURCE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
  $<$<COMPILE_LANGUAGE:ASM>:-Wa,--noexecstack>)

# Code under test on the host.
add_library(sanitizers INTERFACE)
target_compile_options(sanitizers INTERFACE
  -O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_options(sanitizers INTERFACE -fsanitize=address,undefined)
