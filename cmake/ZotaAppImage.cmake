# How the app image (data/app.so) is linked so that it loads fast.
#
# Every build: only the two entries are exported (a version script; the static libraries' symbols stay
# inside), so the loader binds nothing of the image's own by name; relative relocations are packed. Both
# are link options only, so no object file changes and the shared compiler cache keeps serving them.
# ZOTA_SEPARATE_DEBUG_INFO (off; for a build that is handed out): the debug information moves to
# data/app.so.debug beside it, linked by a debug link, and the image shrinks from about 116 MB to 7 MB.
# Loading does not get faster by it (debug sections are never mapped; measured the same), so scripts/run.sh
# shares the tests' build folder rather than paying for a second build of everything.
include(CheckLinkerFlag)
include(${CMAKE_CURRENT_LIST_DIR}/lazy_library_objects.cmake)
enable_language(ASM)

option(ZOTA_SEPARATE_DEBUG_INFO "Move the app image's debug information into data/app.so.debug" OFF)

# The image is linked by GNU ld whatever links the rest: mold 1.10 packs relative relocations without the
# GLIBC_ABI_DT_RELR version that glibc requires of such an object, so the loader refuses it.
set(ZOTA_IMAGE_LINKER "")
if(ZOTA_LINKER_FLAG)
  set(ZOTA_IMAGE_LINKER -fuse-ld=bfd)
endif()
set(CMAKE_REQUIRED_LINK_OPTIONS ${ZOTA_IMAGE_LINKER})
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" ZOTA_IMAGE_LINKER_PACKS_RELATIVE_RELOCS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

function(zota_fast_loading_image target)
  if(WIN32 OR APPLE)
    return()
  endif()
  # The entries, and the copies of the lazy libraries' objects (zota_lazy_libraries) that those bind to.
  file(READ ${CMAKE_SOURCE_DIR}/cmake/app_image_exports.map map)
  set(objects "$<TARGET_PROPERTY:${target},ZOTA_LAZY_OBJECTS>")
  string(REPLACE "@ZOTA_LAZY_OBJECTS@" "$<$<BOOL:${objects}>:$<JOIN:${objects},;\n    >;>" map "${map}")
  set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.map)
  file(GENERATE OUTPUT ${exports} CONTENT "${map}")
  target_link_options(${target} PRIVATE ${ZOTA_IMAGE_LINKER}
    "LINKER:--version-script=${exports}" "LINKER:--exclude-libs,ALL" "LINKER:-O1")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
  if(ZOTA_IMAGE_LINKER_PACKS_RELATIVE_RELOCS)
    target_link_options(${target} PRIVATE "LINKER:-z,pack-relative-relocs")
  endif()
  if(ZOTA_SEPARATE_DEBUG_INFO)
    find_program(ZOTA_OBJCOPY NAMES objcopy REQUIRED)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${ZOTA_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
      COMMAND ${ZOTA_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
              $<TARGET_FILE:${target}>
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      COMMENT "Moving the app image's debug information into $<TARGET_FILE_NAME:${target}>.debug"
      VERBATIM)
  endif()
endfunction()

# The libraries the first frame does not need (mail, PDF, ZIP, OpenSSL: about a third of the libraries the
# image loads, 100 ms and more before the first frame) are opened at the first call of one of their
# functions: the image gets a stub for each function a library exports (app/lazy) and, linked with
# --as-needed, no longer names the library. Only the image does this; tests link the libraries as usual.
# The switch, ZOTA_LAZY_LIBRARIES, is set in the top CMakeLists.txt.

function(zota_lazy_libraries target)
  if(WIN32 OR APPLE OR NOT ZOTA_LAZY_LIBRARIES OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    return()
  endif()
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/app/lazy/lazy_library.cpp ${CMAKE_SOURCE_DIR}/app/lazy/lazy_signals.cpp)
  # Qt's calls that name a signal by its address (lazy_signals.cpp).
  foreach(symbol
      _ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject
      _ZN7QObject14disconnectImplEPKS_PPvS1_S3_PK11QMetaObject
      _ZN11QMetaMethod14fromSignalImplEPK11QMetaObjectPPv)
    target_link_options(${target} PRIVATE "LINKER:--wrap=${symbol}")
  endforeach()
  target_compile_definitions(${target} PRIVATE ZOTA_LAZY_LIBRARIES_IN_MODULE=1)
  # The stubs give each library the same names and stay out of Qt's keywords: each compiles alone.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/app/lazy/lazy_library.cpp ${CMAKE_SOURCE_DIR}/app/lazy/lazy_signals.cpp
    TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  # A library may export a name of the C library too (the web engine's "close"). A stub of that name would
  # take the image's own calls of it, and the linker binds the image's calls to such a library's copy,
  # which keeps the library among the image's needed ones: the image's calls of each such name go to the C
  # library's own version through a wrapper instead.
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libc.so.6 OUTPUT_VARIABLE libc
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  get_filename_component(libc "${libc}" REALPATH)
  execute_process(COMMAND ${CMAKE_NM} -D --defined-only ${libc} OUTPUT_VARIABLE libc_exports COMMAND_ERROR_IS_FATAL ANY)
  # The default version of each C library function, looked up by name below: matching the whole export
  # list once per exported name of the web engine took most of a configure.
  string(REGEX MATCHALL "[0-9a-f]+ [TiW] [A-Za-z0-9_]+@@[A-Za-z0-9_.]+\n" libc_defaults "${libc_exports}")
  foreach(line IN LISTS libc_defaults)
    string(REGEX REPLACE "^[0-9a-f]+ [TiW] ([A-Za-z0-9_]+)@@([A-Za-z0-9_.]+)\n$" "\\1;\\2" entry "${line}")
    list(GET entry 0 symbol)
    list(GET entry 1 version)
    if(NOT DEFINED zota_libc_version_${symbol})
      set(zota_libc_version_${symbol} ${version})
    endif()
  endforeach()
  set(wrappers "  .section .note.GNU-stack,\"\",@progbits\n  .text\n")
  set(wrapped "")
  foreach(library IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "${library}" name)
    find_library(ZOTA_LAZY_${name}_LIBRARY ${library} REQUIRED)
    get_filename_component(file "${ZOTA_LAZY_${name}_LIBRARY}" REALPATH)
    zota_lazy_library_objects(${file} ${CMAKE_NM} objects sizes)
    set_property(TARGET ${target} APPEND PROPERTY ZOTA_LAZY_OBJECTS ${objects})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/lazy/${target}/${name})
    execute_process(COMMAND ${CMAKE_NM} -D --defined-only ${file} OUTPUT_VARIABLE exports COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[0-9a-f]+ [Ti] [A-Za-z_][A-Za-z0-9_]*\n" plain "${exports}")
    foreach(line IN LISTS plain)
      string(REGEX REPLACE "^[0-9a-f]+ [Ti] ([A-Za-z0-9_]+)\n$" "\\1" symbol "${line}")
      if(symbol IN_LIST wrapped OR NOT DEFINED zota_libc_version_${symbol})
        continue()
      endif()
      list(APPEND wrapped ${symbol})
      string(APPEND wrappers "  .symver zota_libc_${symbol}, ${symbol}@${zota_libc_version_${symbol}}\n"
                             "  .globl __wrap_${symbol}\n  .hidden __wrap_${symbol}\n  .type __wrap_${symbol}, @function\n"
                             "__wrap_${symbol}:\n  jmp zota_libc_${symbol}@PLT\n")
      target_link_options(${target} PRIVATE "LINKER:--wrap=${symbol}")
    endforeach()
    add_custom_command(OUTPUT ${out}.s ${out}.cpp
      COMMAND ${CMAKE_COMMAND} -DLIBRARY=${file} -DLIBC=${libc} -DNAME=${name} -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP}
              -DASM_OUT=${out}.s -DCXX_OUT=${out}.cpp -P ${CMAKE_SOURCE_DIR}/cmake/generate_lazy_library.cmake
      DEPENDS ${file} ${libc} ${CMAKE_SOURCE_DIR}/cmake/generate_lazy_library.cmake
              ${CMAKE_SOURCE_DIR}/cmake/lazy_library_objects.cmake
      COMMENT "Writing the app image's stubs of ${library}")
    target_sources(${target} PRIVATE ${out}.s ${out}.cpp)
    set_source_files_properties(${out}.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  if(wrapped)
    set(wrapper_file ${CMAKE_CURRENT_BINARY_DIR}/lazy/${target}/libc_wrappers.s)
    file(WRITE ${wrapper_file} "${wrappers}")
    target_sources(${target} PRIVATE ${wrapper_file})
  endif()
  target_link_options(${target} PRIVATE "LINKER:--as-needed")
endfunction()
