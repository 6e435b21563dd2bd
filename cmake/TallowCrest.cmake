# Helpers shared by every folder's CMakeLists.txt.

set(TC_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
# Conformance data that some tests read at run time, carried in the project.
set(TC_TEST_DATA_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)

find_package(PkgConfig REQUIRED)

if(TALLOWCREST_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TALLOWCREST_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The program links with link-time optimisation and drops unused sections: a third less of its
# own code to keep resident, and no slower to start. Our code is compiled with both its
# intermediate and its machine code (fat LTO objects), so tests and benchmarks link from the
# machine code as fast as before; only the program pays for the optimising link. Those other
# links use lld: GNU ld loads GCC's LTO plugin by itself even when asked for no LTO, and then
# takes some members of fat-object archives twice ("multiple definition"). GCC release builds
# only; the sanitizer and fuzzer builds stay as they are.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release"
   AND NOT TALLOWCREST_SANITIZE AND NOT TALLOWCREST_FUZZ)
  set(TC_PROGRAM_LTO ON)
endif()

# Warnings are errors on our own code only; system headers come in as SYSTEM.
function(tc_code_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 at -O3 reports -Wrestrict inside libstdc++'s own std::string copies (a known false
  # positive of that release, fixed in GCC 13); it would fail the optimised product build.
  target_compile_options(${target} PRIVATE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
  target_include_directories(${target} PUBLIC ${TC_ROOT})
  if(TC_PROGRAM_LTO)
    target_compile_options(${target} PRIVATE -flto -ffat-lto-objects -ffunction-sections -fdata-sections)
    # The driver drops LTO whenever -fno-lto is on the line, so the program must not get it.
    target_link_options(${target} PRIVATE
      $<$<NOT:$<BOOL:$<TARGET_PROPERTY:TC_PROGRAM>>>:-fno-lto;-fuse-ld=lld>)
  endif()
endfunction()

# The optimising link, for the program itself (after tc_code_defaults).
function(tc_link_program target)
  if(TC_PROGRAM_LTO)
    set_target_properties(${target} PROPERTIES TC_PROGRAM ON)
    target_link_options(${target} PRIVATE -flto=auto -Wl,--gc-sections)
  endif()
endfunction()

# tc_add_library(name SOURCES a.cpp b.cpp [DEPS lib ...])
function(tc_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  tc_code_defaults(${name})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# tc_add_gtest(name SOURCES a_test.cpp [DEPS lib ...] [LABELS gui])
# Each case becomes its own CTest entry.
function(tc_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tc_code_defaults(${name})
  target_compile_definitions(${name} PRIVATE TC_TEST_DATA_DIR="${TC_TEST_DATA_DIR}" TC_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# tc_add_fuzzer(name SOURCES a_fuzz.cpp [DEPS lib ...])
function(tc_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tc_code_defaults(${name})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY TC_FUZZERS ${name})
endfunction()

# tc_add_bench(name SOURCES a_bench.cpp [DEPS lib ...])
function(tc_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tc_code_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
