# The zstd decoder, compiled from its unchanged source.

set(ZSTD_SOURCE_DIR ${PROJECT_SOURCE_DIR}/.deps/zstd-1.5.7 CACHE PATH "The source of zstd 1.5.7")
if(NOT EXISTS ${ZSTD_SOURCE_DIR}/lib/zstd.h)
  message(FATAL_ERROR "No zstd source in ${ZSTD_SOURCE_DIR}. "
    "Run scripts/setup, or name a copy with -DZSTD_SOURCE_DIR=DIR.")
endif()

# add_zstd_decoder(NAME ENVIRONMENT): a library compiled with the flags of the target ENVIRONMENT.
function(add_zstd_decoder name environment)
  set(sources
    common/entropy_common.c common/error_private.c common/fse_decompress.c common/xxhash.c
    common/zstd_common.c decompress/huf_decompress.c decompress/zstd_ddict.c
    decompress/zstd_decompress.c decompress/zstd_decompress_block.c)
  list(TRANSFORM sources PREPEND ${ZSTD_SOURCE_DIR}/lib/)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PRIVATE ${environment})
  target_include_directories(${name} SYSTEM PUBLIC ${ZSTD_SOURCE_DIR}/lib)
  target_compile_options(${name} PRIVATE -w -g0)
  # With the default literal buffer the context would be 8 bytes larger than the workspace.
  target_compile_definitions(${name} PUBLIC
    ZSTD_DECODER_INTERNAL_BUFFER=65024 ZSTD_NO_INTRINSICS ZSTD_DISABLE_ASM DYNAMIC_BMI2=0
    ZSTD_TRACE=0 ZSTD_LEGACY_SUPPORT=0 ZSTD_STRIP_ERROR_STRINGS)
endfunction()
