# ZOTA_SANITIZE: every library and program of the project (the app image, its lazy-library stubs and the
# runner included) is compiled and linked with AddressSanitizer and UndefinedBehaviorSanitizer, for
# scripts/test-sanitized.sh. The vptr check stays off: it needs the type information of every polymorphic
# class it meets, and Qt's header-only interfaces have none in the distribution's libraries. Frame pointers
# give the reports whole stacks at the cost of a few per cent. UBSan keeps recovering (the default) so that
# its suppression list applies; UBSAN_OPTIONS=halt_on_error=1 then stops at the first report it keeps.
# The clang-built fuzzers and the mingw-w64 programs are foreign builds and keep their own flags.
option(ZOTA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(ZOTA_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZOTA_SANITIZE needs g++ or clang++")
  endif()
  set(zota_sanitize_flags -fsanitize=address,undefined -fno-sanitize=vptr)
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:${zota_sanitize_flags};-fno-omit-frame-pointer;-fno-optimize-sibling-calls>")
  add_link_options(${zota_sanitize_flags})
endif()

# zota_sanitized_small_image(target ...): in the sanitizer build, each target is linked by GNU ld with its
# relative relocations packed. UBSan's check data makes about half a million of them in a helper image
# (13 of its 36 MB); the crash matrices start and hash such images hundreds of times. mold 1.10 packs them
# without the GLIBC_ABI_DT_RELR version that glibc requires, so it cannot link these.
function(zota_sanitized_small_image)
  if(NOT ZOTA_SANITIZE OR WIN32 OR APPLE)
    return()
  endif()
  if(NOT DEFINED ZOTA_SANITIZED_LINKER_PACKS_RELATIVE_RELOCS)
    include(CheckLinkerFlag)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=bfd)
    check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" ZOTA_SANITIZED_LINKER_PACKS_RELATIVE_RELOCS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
  endif()
  if(ZOTA_SANITIZED_LINKER_PACKS_RELATIVE_RELOCS)
    foreach(target IN LISTS ARGN)
      target_link_options(${target} PRIVATE -fuse-ld=bfd "LINKER:-z,pack-relative-relocs")
    endforeach()
  endif()
endfunction()

# zota_sanitizer_options_everywhere(dir): every program configured in dir and below links the run-time
# options (sanitizers/options.cpp), compiled once.
function(zota_sanitizer_options_everywhere dir)
  if(NOT ZOTA_SANITIZE)
    return()
  endif()
  if(NOT TARGET zota_sanitizer_options)
    add_library(zota_sanitizer_options OBJECT ${CMAKE_SOURCE_DIR}/cmake/sanitizers/options.cpp)
    # The reports' source lines, read from the split debug information.
    find_program(ZOTA_LLVM_SYMBOLIZER NAMES llvm-symbolizer llvm-symbolizer-14 PATHS /usr/lib/llvm-14/bin)
    set(symbolizer "")
    if(ZOTA_LLVM_SYMBOLIZER)
      set(symbolizer ":external_symbolizer_path=${ZOTA_LLVM_SYMBOLIZER}")
    endif()
    target_compile_definitions(zota_sanitizer_options PRIVATE
      ZOTA_SANITIZER_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/cmake/sanitizers/ubsan.supp"
      ZOTA_SANITIZER_SYMBOLIZER="${symbolizer}")
    set_target_properties(zota_sanitizer_options PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:zota_sanitizer_options>)
      add_dependencies(${target} zota_sanitizer_options)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    zota_sanitizer_options_everywhere(${subdir})
  endforeach()
endfunction()
