// pack-kernel KERNEL DIRECTORY
//
// Turns a kernel into what the stub is linked with: DIRECTORY/payload.bin, the compressed kernel,
// and DIRECTORY/payload.S, which includes that and defines the constants of core/payload.h.

#include <zstd.h>

#include <iostream>
#include <memory>
#include <sstream>

#include "image/kernel.h"

namespace boot::image {
namespace {

constexpr int compression_level = 19;
constexpr int window_log = 27;  // Costs the stub nothing: its output is its window.

size_t checked(size_t zstd_result) {
  if (ZSTD_isError(zstd_result)) throw refusal(ZSTD_getErrorName(zstd_result));
  return zstd_result;
}

bytes compress(const bytes& content) {
  const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> owner(ZSTD_createCCtx(),
                                                                   ZSTD_freeCCtx);
  ZSTD_CCtx* const context = owner.get();
  if (!context) throw std::bad_alloc();
  checked(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, compression_level));
  checked(ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, window_log));
  checked(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1));

  // Streamed: an encoder that knows the size records it in the frame and shrinks the window.
  bytes frame(ZSTD_compressBound(content.size()));
  ZSTD_inBuffer input{content.data(), content.size(), 0};
  ZSTD_outBuffer output{frame.data(), frame.size(), 0};
  while (input.pos < input.size) checked(ZSTD_compressStream(context, &output, &input));
  if (checked(ZSTD_endStream(context, &output)) != 0) throw refusal("the frame outgrew its bound");
  frame.resize(output.pos);
  return frame;
}

bytes assembly_source(const prepared_kernel& kernel, uint64_t payload_size) {
  std::ostringstream text;
  const auto define = [&](const char* name, const char* directive, const std::string& value) {
    text << "\t.globl " << name << "\n" << name << ":\t" << directive << " " << value << "\n";
  };

  text << "/* Written by pack-kernel. */\n\t.section .payload, \"a\"\n";
  define("payload_data", ".incbin", "\"payload.bin\"");

  text << "\t.section .rodata\n\t.balign 8\n";
  define("reloc_window", ".quad", hex(kernel.reloc_window));
  define("unpacked_min_size", ".quad", hex(kernel.unpacked_min_size));
  define("exec_tail_size", ".quad", hex(kernel.exec_tail.size));
  define("exec_tail_offset", ".quad", hex(kernel.exec_tail.start));
  define("exec_head_size", ".quad", hex(kernel.exec_head.size));
  define("payload_in_len", ".long", hex(payload_size));
  define("payload_out_len", ".long", hex(kernel.file.size()));
  return {text.view().begin(), text.view().end()};
}

void pack_kernel(const std::filesystem::path& kernel_path, const std::filesystem::path& directory) {
  const prepared_kernel kernel = prepare_kernel(read_file(kernel_path));
  bytes payload = compress(kernel.file);
  const auto payload_size_trailer = static_cast<uint32_t>(kernel.file.size());
  write_value(payload, payload.size(), payload_size_trailer);

  write_file(directory / "payload.bin", payload);
  write_file(directory / "payload.S", assembly_source(kernel, payload.size()));
}

}  // namespace
}  // namespace boot::image

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pack-kernel KERNEL DIRECTORY\n";
    return 2;
  }
  const std::filesystem::path directory = argv[2];
  try {
    boot::image::pack_kernel(argv[1], directory);
  } catch (const std::exception& error) {
    std::cerr << "pack-kernel: " << argv[1] << ": " << error.what() << "\n";
    std::error_code ignored;
    for (const char* output : {"payload.bin", "payload.S"}) remove(directory / output, ignored);
    return 1;
  }
  return 0;
}
