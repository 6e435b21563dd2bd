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

# Warnings are errors on our own code only; system headers come in as SYSTEM.
function(tc_code_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 at -O3 reports -Wrestrict inside libstdc++'s own std::string copies (a known false
  # positive of that release, fixed in GCC 13); it would fail the optimised product build.
  target_compile_options(${target} PRIVATE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
  target_include_directories(${target} PUBLIC ${TC_ROOT})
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
