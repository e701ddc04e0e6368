# Shared target conventions: warnings, precompiled headers and test registration.

function(zota_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# Heavy-but-stable Qt and standard headers, precompiled once per target.
function(zota_qt_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash>
    <QtCore/QPointer> <QtCore/QTimer> <QtCore/QVariant>
    <string> <vector> <memory> <optional> <functional> <map>)
endfunction()

function(zota_qt_widgets_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash>
    <QtCore/QPointer> <QtCore/QTimer> <QtCore/QVariant>
    <QtGui/QPainter> <QtWidgets/QWidget> <QtWidgets/QLabel> <QtWidgets/QBoxLayout>
    <string> <vector> <memory> <optional> <functional> <map>)
endfunction()

# zota_add_test(NAME name SOURCES ... LIBS ... LABELS unit|peer|ui|crash [QT] [SERIAL] [TIMEOUT s])
# Tests see ZOTA_BUILD_DIR in their environment, and ZOTA_BUILD_DIR / ZOTA_SOURCE_DIR as compile definitions.
# One GoogleTest program; every test case becomes its own CTest test with the given label.
# QT links the shared Qt test main (application object on the offscreen platform, coroutine runner).
# SERIAL runs each case alone, for tests of whole programs on the shared display and session bus.
function(zota_add_test)
  cmake_parse_arguments(T "QT;SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ZOTA_BUILD_TESTS)
    return()
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  zota_warnings(${T_NAME})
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
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${first_label} TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${serial}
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
  target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark_main ${B_LIBS})
endfunction()
