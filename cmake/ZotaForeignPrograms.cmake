# Programs built by a compiler other than the project's: clang++ for the libFuzzer harnesses (g++ has no
# libFuzzer) and mingw-w64 for quenlo's Windows build. Each source is compiled by a build step of its own,
# with a dependency file and through ccache, so the steps run side by side, come from the compiler cache
# when nothing changed, and a changed header rebuilds only the objects that include it.

# zota_foreign_objects(OUT_VAR var NAME name COMPILER path FLAGS ... SOURCES ...)
# Sets var to the object files of SOURCES, compiled with FLAGS (generator expressions allowed; lists in
# them expand). Objects of one NAME are shared by every program that lists them.
function(zota_foreign_objects)
  cmake_parse_arguments(F "" "OUT_VAR;NAME;COMPILER" "FLAGS;SOURCES" ${ARGN})
  set(launcher "")
  if(CCACHE_PROGRAM)
    set(launcher ${CCACHE_PROGRAM})
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}.objects)
  file(MAKE_DIRECTORY ${dir})
  set(objects "")
  foreach(source IN LISTS F_SOURCES)
    file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${source})
    string(REGEX REPLACE "[^A-Za-z0-9_]" "_" stem "${shown}")
    set(object ${dir}/${stem}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${launcher} ${F_COMPILER} ${F_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${shown} for ${F_NAME}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${F_OUT_VAR} ${objects} PARENT_SCOPE)
endfunction()

# zota_foreign_link(OUTPUT file TARGET name COMPILER path FLAGS ... OBJECTS ... LIBS ...)
# Links OBJECTS into OUTPUT and builds it with the default build under TARGET.
function(zota_foreign_link)
  cmake_parse_arguments(L "" "OUTPUT;TARGET;COMPILER" "FLAGS;OBJECTS;LIBS;DEPENDS" ${ARGN})
  get_filename_component(out_dir ${L_OUTPUT} DIRECTORY)
  file(MAKE_DIRECTORY ${out_dir})
  add_custom_command(OUTPUT ${L_OUTPUT}
    COMMAND ${L_COMPILER} ${L_FLAGS} ${L_OBJECTS} ${L_LIBS} -o ${L_OUTPUT}
    DEPENDS ${L_OBJECTS} ${L_DEPENDS}
    COMMENT "Linking ${L_TARGET}"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${L_TARGET} ALL DEPENDS ${L_OUTPUT})
endfunction()

# Whether clang++ with its libFuzzer and sanitizer runtimes works here (probed once per build folder).
function(zota_clang_fuzzer_available result)
  find_program(ZOTA_CLANGXX NAMES clang++-14 clang++)
  if(ZOTA_CLANGXX AND NOT DEFINED CACHE{ZOTA_CLANG_FUZZER_WORKS})
    set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/fuzzer_probe.cpp)
    file(WRITE ${probe} "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
    execute_process(COMMAND ${ZOTA_CLANGXX} -std=c++20 -fsanitize=fuzzer,address,undefined ${probe} -o ${probe}.out
      RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
    if(probe_result EQUAL 0)
      set(ZOTA_CLANG_FUZZER_WORKS ON CACHE INTERNAL "")
    else()
      set(ZOTA_CLANG_FUZZER_WORKS OFF CACHE INTERNAL "")
    endif()
  endif()
  if(ZOTA_CLANGXX AND ZOTA_CLANG_FUZZER_WORKS)
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
  endif()
endfunction()

# zota_clang_fuzzer(NAME name SOURCES ... [QT] [LIBS ...])
# A libFuzzer harness at tests/NAME, built by clang++ with AddressSanitizer and UndefinedBehaviorSanitizer
# straight from the sources it exercises; QT adds Qt Core's headers and library. The caller registers the
# CTest run (a bounded number of inputs). Only call it after zota_clang_fuzzer_available said ON.
function(zota_clang_fuzzer)
  cmake_parse_arguments(Z "QT" "NAME" "SOURCES;LIBS" ${ARGN})
  set(flags -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
            -I${CMAKE_SOURCE_DIR})
  set(libs ${Z_LIBS})
  if(Z_QT)
    set(qt_includes "$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>")
    list(APPEND flags "-I$<JOIN:${qt_includes},$<SEMICOLON>-I>")
    list(PREPEND libs $<TARGET_LINKER_FILE:Qt6::Core>)
  endif()
  zota_foreign_objects(OUT_VAR objects NAME ${Z_NAME} COMPILER ${ZOTA_CLANGXX} FLAGS ${flags}
    SOURCES ${Z_SOURCES})
  zota_foreign_link(OUTPUT ${CMAKE_BINARY_DIR}/tests/${Z_NAME} TARGET ${Z_NAME} COMPILER ${ZOTA_CLANGXX}
    FLAGS ${flags} OBJECTS ${objects} LIBS ${libs})
endfunction()
