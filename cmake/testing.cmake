# The two kinds of test. Each carries the label of its area.

enable_testing()
find_package(GTest CONFIG REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# add_host_test(NAME LABEL area SOURCES file... [LIBRARIES target...])
# A GoogleTest program under ASan and UBSan. One of the libraries may bring its own main().
function(add_host_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" LABEL "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} sanitizers GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS ${arg_LABEL} TIMEOUT 600)
endfunction()

# add_script_test(NAME LABEL area SCRIPT file.py [PROCESSORS n] [ENVIRONMENT NAME=value...])
# A Python unittest script. It finds the build through $BUILD_DIR and can import from tests/boot
# and tests/sim.
function(add_script_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;SCRIPT;PROCESSORS" ENVIRONMENT)
  add_test(NAME ${name} COMMAND Python3::Interpreter -B ${CMAKE_CURRENT_SOURCE_DIR}/${arg_SCRIPT})
  set(environment BUILD_DIR=${PROJECT_BINARY_DIR}
    PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/boot:${PROJECT_SOURCE_DIR}/tests/sim ${arg_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES
    LABELS ${arg_LABEL} TIMEOUT 900 ENVIRONMENT "${environment}")
  if(arg_PROCESSORS)
    set_tests_properties(${name} PROPERTIES PROCESSORS ${arg_PROCESSORS})
  endif()
endfunction()

# test_locales(VARIABLE FOLDER CHARMAP...)
# Builds the locale en_US in each character set into FOLDER, for $LOCPATH: the machine need not have
# it. VARIABLE lists the files, for a target to depend on.
function(test_locales variable folder)
  find_program(LOCALEDEF localedef REQUIRED)
  set(locale_data)
  foreach(charmap ${ARGN})
    set(locale ${folder}/en_US.${charmap})
    add_custom_command(OUTPUT ${locale}/LC_CTYPE
      COMMAND ${LOCALEDEF} --inputfile=en_US --charmap=${charmap} ${locale}
      VERBATIM)
    list(APPEND locale_data ${locale}/LC_CTYPE)
  endforeach()
  set(${variable} ${locale_data} PARENT_SCOPE)
endfunction()
