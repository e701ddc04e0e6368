# zota_add_fuzzer(NAME name SOURCES ... [NO_QT] [DEPENDS headers ...] [LINK flags ...] [SEEDS files ...]
#                 [ARGS ...])
# A libFuzzer harness that CTest runs for a bounded number of inputs (ARGS: libFuzzer options such as
# -runs=N). g++ has no libFuzzer, so clang++ compiles the harness and only the sources it lists, straight
# from the tree and against the same Qt (none with NO_QT, for the install helper); without a working
# clang++ fuzzer runtime nothing is added.
function(zota_add_fuzzer)
  cmake_parse_arguments(F "NO_QT" "NAME" "SOURCES;DEPENDS;LINK;SEEDS;ARGS" ${ARGN})
  if(NOT ZOTA_BUILD_TESTS)
    return()
  endif()
  find_program(ZOTA_CLANGXX NAMES clang++-14 clang++)
  if(ZOTA_CLANGXX AND NOT DEFINED CACHE{ZOTA_CLANG_FUZZER_WORKS})
    set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/clang_fuzzer_probe.cpp)
    file(WRITE ${probe} "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
    execute_process(COMMAND ${ZOTA_CLANGXX} -std=c++20 -fsanitize=fuzzer,address ${probe} -o ${probe}.out
      RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
    if(probe_result EQUAL 0)
      set(ZOTA_CLANG_FUZZER_WORKS ON CACHE INTERNAL "")
    else()
      set(ZOTA_CLANG_FUZZER_WORKS OFF CACHE INTERNAL "")
    endif()
  endif()
  if(NOT ZOTA_CLANG_FUZZER_WORKS)
    return()
  endif()
  set(output ${CMAKE_BINARY_DIR}/tests/${F_NAME})
  set(flags -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
            -I${CMAKE_SOURCE_DIR})
  if(F_NO_QT)
    set(command ${ZOTA_CLANGXX} ${flags} ${F_SOURCES} ${F_LINK} -o ${output})
  else()
    set(qt_includes "$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>")
    set(command ${ZOTA_CLANGXX} ${flags} "-I$<JOIN:${qt_includes},$<SEMICOLON>-I>" ${F_SOURCES}
                $<TARGET_LINKER_FILE:Qt6::Core> ${F_LINK} -o ${output})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${command}
    DEPENDS ${F_SOURCES} ${F_DEPENDS}
    COMMENT "Building ${F_NAME} with clang++"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${F_NAME} ALL DEPENDS ${output})
  list(JOIN F_SEEDS "," seed_list)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-artifacts)
  add_test(NAME ${F_NAME}
    COMMAND ${output} ${F_ARGS} -seed_inputs=${seed_list} -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-artifacts/
            -print_final_stats=1)
  set_tests_properties(${F_NAME} PROPERTIES LABELS unit TIMEOUT 300)
endfunction()
