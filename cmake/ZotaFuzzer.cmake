# zota_add_fuzzer(NAME name SOURCES ... [NO_QT] [LINK flags ...] [SEEDS files ...] [ARGS ...])
# A libFuzzer harness at tests/NAME that CTest runs for a bounded number of inputs (ARGS: libFuzzer options
# such as -runs=N). g++ has no libFuzzer, so clang++ builds the harness from only the sources it lists,
# with AddressSanitizer and UndefinedBehaviorSanitizer, against the same Qt Core unless NO_QT; each source
# is its own build step (see ZotaForeignPrograms). Without a working clang++ fuzzer runtime nothing is added.
include(ZotaForeignPrograms)

function(zota_add_fuzzer)
  cmake_parse_arguments(F "NO_QT" "NAME" "SOURCES;LINK;SEEDS;ARGS" ${ARGN})
  if(NOT ZOTA_BUILD_TESTS)
    return()
  endif()
  find_program(ZOTA_CLANGXX NAMES clang++-14 clang++)
  if(ZOTA_CLANGXX AND NOT DEFINED CACHE{ZOTA_CLANG_FUZZER_WORKS})
    set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/clang_fuzzer_probe.cpp)
    file(WRITE ${probe} "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
    execute_process(COMMAND ${ZOTA_CLANGXX} -std=c++20 -fsanitize=fuzzer,address,undefined ${probe} -o ${probe}.out
      RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
    if(probe_result EQUAL 0)
      set(ZOTA_CLANG_FUZZER_WORKS ON CACHE INTERNAL "")
    else()
      set(ZOTA_CLANG_FUZZER_WORKS OFF CACHE INTERNAL "")
    endif()
  endif()
  if(NOT ZOTA_CLANGXX OR NOT ZOTA_CLANG_FUZZER_WORKS)
    return()
  endif()
  set(output ${CMAKE_BINARY_DIR}/tests/${F_NAME})
  # Line tables are all a sanitizer report reads; full debug information only where the build keeps it.
  set(debug -g)
  if(ZOTA_DEBUG_INFO STREQUAL "lines")
    set(debug -gline-tables-only)
  endif()
  set(flags -std=c++20 -O1 ${debug} -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
            -I${CMAKE_SOURCE_DIR})
  set(libs ${F_LINK})
  # Every harness of one kind compiles with the same flags, so a source several of them list is compiled once.
  set(objects_name zota_fuzzer_plain)
  if(NOT F_NO_QT)
    set(objects_name zota_fuzzer_qt)
    set(qt_includes "$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>")
    list(APPEND flags "-I$<JOIN:${qt_includes},$<SEMICOLON>-I>")
    list(PREPEND libs $<TARGET_LINKER_FILE:Qt6::Core>)
  endif()
  zota_foreign_objects(OUT_VAR objects NAME ${objects_name} COMPILER ${ZOTA_CLANGXX} FLAGS ${flags} SOURCES ${F_SOURCES})
  zota_foreign_link(OUTPUT ${output} TARGET ${F_NAME} COMPILER ${ZOTA_CLANGXX} FLAGS ${flags}
    OBJECTS ${objects} LIBS ${libs})
  list(JOIN F_SEEDS "," seed_list)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-artifacts)
  add_test(NAME ${F_NAME}
    COMMAND ${output} ${F_ARGS} -seed_inputs=${seed_list} -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-artifacts/
            -print_final_stats=1)
  set_tests_properties(${F_NAME} PROPERTIES LABELS unit TIMEOUT 300)
endfunction()
