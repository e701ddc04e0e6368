# Shared target conventions: warnings, precompiled headers, test registration and what keeps the build cheap.

# About 150 programs link large static libraries. mold (or lld) links them several times faster than GNU ld;
# the flag goes into the linker flags themselves so every linker check of the configuration sees it too.
option(ZOTA_FAST_LINKER "Link with mold, or lld, when the compiler can use it" ON)
if(ZOTA_FAST_LINKER AND NOT WIN32 AND NOT ZOTA_LINKER_FLAG)
  include(CheckLinkerFlag)
  foreach(linker mold lld)
    check_linker_flag(CXX "-fuse-ld=${linker}" ZOTA_LINKER_${linker})
    if(ZOTA_LINKER_${linker})
      set(ZOTA_LINKER_FLAG "-fuse-ld=${linker}" CACHE INTERNAL "")
      break()
    endif()
  endforeach()
endif()
if(ZOTA_FAST_LINKER AND ZOTA_LINKER_FLAG)
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${ZOTA_LINKER_FLAG}")
  endforeach()
endif()

# "lines" keeps line tables and function names only (backtraces, breakpoints by line) for about a fifth less
# compile time; the test build uses it, the sandbox build of scripts/run.sh keeps full debug information.
set(ZOTA_DEBUG_INFO full CACHE STRING "Debug information in debug builds: full or lines")
set_property(CACHE ZOTA_DEBUG_INFO PROPERTY STRINGS full lines)
if(ZOTA_DEBUG_INFO STREQUAL "lines")
  foreach(lang C CXX)
    foreach(config DEBUG RELWITHDEBINFO)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
elseif(NOT ZOTA_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "ZOTA_DEBUG_INFO is full or lines, not ${ZOTA_DEBUG_INFO}")
endif()

# CI's build only runs the tests once: -Og compiles the libraries and programs in about a quarter less time
# than -O2 and runs them nearly as fast. Empty keeps the build type's (the build a student runs, and the
# one whose benchmarks count).
set(ZOTA_CODE_OPTIMIZATION "" CACHE STRING "Optimisation of libraries and programs in optimised builds (empty: the build type's)")
if(ZOTA_CODE_OPTIMIZATION)
  foreach(lang C CXX)
    foreach(config RELEASE RELWITHDEBINFO)
      string(REGEX REPLACE "(^| )-O[0-3s]( |$)" "\\1${ZOTA_CODE_OPTIMIZATION}\\2" CMAKE_${lang}_FLAGS_${config}
             "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
endif()

# Debug information goes into .dwo files beside the objects: it stays complete for the debugger, but the
# linker no longer reads and copies it into every program (most of the link time with -g).
option(ZOTA_SPLIT_DEBUG_INFO "Keep debug information in .dwo files beside the objects" ON)
if(ZOTA_SPLIT_DEBUG_INFO)
  add_compile_options($<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CONFIG:Debug,RelWithDebInfo>>:-gsplit-dwarf>)
endif()

function(zota_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  # In a unity unit every file but the generated one counts as a header for g++, which then warns about each
  # coroutine frame that holds a type of an anonymous namespace.
  target_compile_options(${target} PRIVATE $<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:-Wno-subobject-linkage>)
endfunction()

# Libraries and programs compile in unity batches as well: most of a product file's compile time is the Qt,
# QCoro and JSON headers it shares with its neighbours. As for tests, names a file keeps to itself
# (anonymous namespaces, static functions, file-local classes) must differ between the files of one
# library; a clash fails the build. ZOTA_UNITY_BATCH=1 compiles each file alone.
set(ZOTA_UNITY_BATCH 16 CACHE STRING "Library sources per unity translation unit (1: none)")

# Every target configured after this call in the calling folder and below it compiles in unity batches.
macro(zota_unity_from_here)
  if(ZOTA_UNITY_BATCH GREATER 1)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ZOTA_UNITY_BATCH})
  endif()
endmacro()

# Heavy-but-stable Qt and standard headers, precompiled once for all the libraries that use them: each
# library reuses the header of one holder target instead of building its own.
set(zota_qt_pch_headers
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash>
  <QtCore/QPointer> <QtCore/QTimer> <QtCore/QVariant>
  <string> <vector> <memory> <optional> <functional> <map>)
set(zota_qt_widgets_pch_headers
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash>
  <QtCore/QPointer> <QtCore/QTimer> <QtCore/QVariant>
  <QtGui/QPainter> <QtWidgets/QWidget> <QtWidgets/QLabel> <QtWidgets/QBoxLayout>
  <string> <vector> <memory> <optional> <functional> <map>)

# zota_reuse_pch(target holder headers-variable Qt-libraries...): target reuses holder's precompiled
# header; the holder is made on first use.
function(zota_reuse_pch target holder headers)
  if(NOT TARGET ${holder})
    set(source ${CMAKE_BINARY_DIR}/CMakeFiles/${holder}.cpp)
    file(WRITE ${source} "// Only carries a precompiled header that other targets share.\n")
    add_library(${holder} OBJECT ${source})
    target_link_libraries(${holder} PRIVATE ${ARGN})
    zota_warnings(${holder})
    target_precompile_headers(${holder} PRIVATE ${${headers}})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

function(zota_qt_pch target)
  zota_reuse_pch(${target} zota_pch_qt zota_qt_pch_headers Qt6::Core)
endfunction()

function(zota_qt_widgets_pch target)
  zota_reuse_pch(${target} zota_pch_qt_widgets zota_qt_widgets_pch_headers Qt6::Widgets)
endfunction()

# Test programs and benchmarks compile over one precompiled header of GoogleTest (and Qt, for everything
# configured after Qt) that all of them share, and those of the application in unity batches: most of their
# compile time used to be headers parsed again for every file. The files of one batch share one translation
# unit, so names they keep to themselves (anonymous namespaces, static functions, file-local classes) must
# differ between the files of one program; a clash fails the build. ZOTA_TEST_UNITY_BATCH=1 compiles each
# file alone.
set(ZOTA_TEST_UNITY_BATCH 12 CACHE STRING "Test sources per unity translation unit (1: none)")
set(zota_test_pch_headers <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <memory> <optional> <functional>
                          <map> <chrono>)
set(zota_test_qt_pch_headers ${zota_test_pch_headers}
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash> <QtCore/QPointer>
  <QtCore/QTimer> <QtCore/QVariant> <QtCore/QCoreApplication>)

# A test program's own code is glue around the libraries under test, which keep the build type's
# optimisation: -Og compiles it in about 40 % less time than -O2 and keeps it quick enough to run. Its
# precompiled headers are built the same way, or the compiler would refuse them. Empty: the build type's.
set(ZOTA_TEST_OPTIMIZATION "-Og" CACHE STRING "Optimisation of test programs' own code (empty: the build type's)")

function(zota_test_code_options target)
  # A shared header is only used where the code model matches: programs compile as PIC like the holders.
  target_compile_options(${target} PRIVATE -fPIC)
  if(ZOTA_TEST_OPTIMIZATION)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:${ZOTA_TEST_OPTIMIZATION}>)
  endif()
endfunction()

# zota_test_pch(target holder headers-variable libraries...): zota_reuse_pch for test code.
function(zota_test_pch target holder headers)
  set(made_here TRUE)
  if(TARGET ${holder})
    set(made_here FALSE)
  endif()
  zota_reuse_pch(${target} ${holder} ${headers} ${ARGN})
  if(made_here)
    zota_test_code_options(${holder})
  endif()
endfunction()

function(zota_test_build_cost target kind)
  if(ZOTA_TEST_UNITY_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZOTA_TEST_UNITY_BATCH})
  else()
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  endif()
  if(kind STREQUAL "benchmark")
    # Benchmarks measure the code they compile, so they keep the build type's optimisation.
    target_compile_options(${target} PRIVATE -fPIC)
  else()
    zota_test_code_options(${target})
  endif()
  # Benchmarks get the libraries' header: GoogleTest's names would meet Google Benchmark's code.
  # quenlo's tests are configured before Qt is found and without coroutines, so they get a header of their own;
  # the few tests of the application without the Qt test main compile without one.
  if(kind STREQUAL "benchmark")
    if(TARGET Qt6::Core)
      zota_qt_pch(${target})
    endif()
  elseif(TARGET Qt6::Core AND kind STREQUAL "qt-test")
    zota_test_pch(${target} zota_pch_qt_test zota_test_qt_pch_headers GTest::gtest GTest::gmock Qt6::Core)
  elseif(NOT TARGET Qt6::Core)
    zota_test_pch(${target} zota_pch_test zota_test_pch_headers GTest::gtest GTest::gmock)
  endif()
endfunction()

# zota_add_test(NAME name SOURCES ... LIBS ... LABELS unit|peer|ui|crash [QT] [SERIAL] [LOCK resource] [COST c]
#               [TIMEOUT s])
# Tests see ZOTA_BUILD_DIR in their environment, and ZOTA_BUILD_DIR / ZOTA_SOURCE_DIR as compile definitions.
# One GoogleTest program; every test case becomes its own CTest test with the given label.
# QT links the shared Qt test main (application object on the offscreen platform, coroutine runner).
# SERIAL runs each case alone, for tests of whole programs on the shared display and session bus. LOCK keeps
# the cases of every program naming that resource apart while other tests run beside them (one OpenSMTPD per
# machine). COST starts the cases before cheaper ones: a clean run has no timings yet and would otherwise
# leave its longest cases for the end, where they run with the other cores idle.
function(zota_add_test)
  cmake_parse_arguments(T "QT;SERIAL" "NAME;TIMEOUT;LOCK;COST" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ZOTA_BUILD_TESTS)
    return()
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # A sanitized program runs two to four times slower (ZotaSanitize).
  if(ZOTA_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The app's code finds its assets beside the program (app/base/app_assets_folder.h).
  if(TARGET Qt6::Core)
    add_dependencies(${T_NAME} zota_test_assets)
  endif()
  zota_warnings(${T_NAME})
  if(T_QT)
    zota_test_build_cost(${T_NAME} qt-test)
  else()
    zota_test_build_cost(${T_NAME} test)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    ZOTA_BUILD_DIR="${CMAKE_BINARY_DIR}" ZOTA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE zota_testing_qt_main ${T_LIBS})
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS})
  endif()
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  # gtest_discover_tests flattens its properties into one list, so a second label would shift every later
  # property by one (the timeout, the serial flag and the environment would all be lost). It gets the
  # first label and one environment entry; a later include file sets the whole label list on the
  # discovered cases.
  list(GET T_LABELS 0 first_label)
  set(extra_properties)
  if(T_LOCK)
    list(APPEND extra_properties RESOURCE_LOCK ${T_LOCK})
  endif()
  if(T_COST)
    list(APPEND extra_properties COST ${T_COST})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${first_label} TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${serial} ${extra_properties}
               ENVIRONMENT "ZOTA_BUILD_DIR=${CMAKE_BINARY_DIR}")
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake")
    file(WRITE "${labels_file}"
      "foreach(case IN LISTS ${T_NAME}_TESTS)\n"
      "  set_tests_properties(\"\${case}\" PROPERTIES LABELS \"${T_LABELS}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()

# zota_add_benchmark(NAME name SOURCES ... LIBS ...): a Google Benchmark program, built but not run by CTest.
function(zota_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT ZOTA_BUILD_BENCHMARKS)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
  zota_warnings(${B_NAME})
  zota_test_build_cost(${B_NAME} benchmark)
  target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark_main ${B_LIBS})
endfunction()

# AUTOMOC gives every target a moc step and a compiled mocs_compilation.cpp, which loads the target's
# precompiled header even when it holds nothing (about 0.7 CPU-s each, for most test programs). A target
# whose sources and the headers AUTOMOC pairs with them name no moc macro and include no moc output gets
# no AUTOMOC. A source that does not exist at configure time (generated) keeps it on.
# A source includes the moc output of its own header at its end (#include "moc_<stem>.cpp"): the moc code
# then compiles in the source's unit over headers already read, and mocs_compilation.cpp stays empty.
function(zota_automoc_where_needed dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(automoc ${target} AUTOMOC)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY" OR NOT automoc)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(needed FALSE)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        set(needed TRUE)
        break()
      endif()
      if(NOT IS_ABSOLUTE "${source}")
        set(source ${source_dir}/${source})
      endif()
      if(NOT EXISTS "${source}")
        set(needed TRUE)
        break()
      endif()
      get_filename_component(stem "${source}" NAME_WLE)
      get_filename_component(folder "${source}" DIRECTORY)
      foreach(file "${source}" ${folder}/${stem}.h ${folder}/${stem}_p.h ${folder}/${stem}.hpp)
        if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
          file(STRINGS "${file}" moc_lines REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|moc_|\\.moc\"")
          if(moc_lines)
            set(needed TRUE)
            break()
          endif()
        endif()
      endforeach()
      if(needed)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    zota_automoc_where_needed(${subdir})
  endforeach()
endfunction()
