# The layer map (cmake/layers.cmake), enforced on every build: zota_base waits for the check, so no program
# or library of app/ is built while an include runs against the map.
set(zota_layering_script ${CMAKE_SOURCE_DIR}/cmake/check_layering.cmake)
set(zota_layering_globs "")
foreach(top app runner embedding plugins testing sandbox benchmarks)
  list(APPEND zota_layering_globs ${CMAKE_SOURCE_DIR}/${top}/*.h ${CMAKE_SOURCE_DIR}/${top}/*.cpp
       ${CMAKE_SOURCE_DIR}/${top}/*CMakeLists.txt)
endforeach()
file(GLOB_RECURSE zota_layering_inputs CONFIGURE_DEPENDS ${zota_layering_globs})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/layering.stamp
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DSTAMP=${CMAKE_BINARY_DIR}/layering.stamp
          -P ${zota_layering_script}
  DEPENDS ${zota_layering_inputs} ${zota_layering_script} ${CMAKE_SOURCE_DIR}/cmake/layers.cmake
  COMMENT "Checking every include against the layer map")
add_custom_target(zota_layering ALL DEPENDS ${CMAKE_BINARY_DIR}/layering.stamp)
add_dependencies(zota_base zota_layering)
if(ZOTA_BUILD_TESTS)
  add_test(NAME ui_layering_check_refuses_an_upward_include
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/cmake/layering_fixture -P ${zota_layering_script})
  set_tests_properties(ui_layering_check_refuses_an_upward_include PROPERTIES LABELS unit
    PASS_REGULAR_EXPRESSION "app/ui/kit/bad_include.h: #include \"app/mail/engine/mail_record.h\"")
  add_test(NAME layering_check_refuses_each_fault_of_the_fixture
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/test_layering_fixture.cmake)
  set_tests_properties(layering_check_refuses_each_fault_of_the_fixture PROPERTIES LABELS unit)
  add_test(NAME layering_check_passes_on_the_tree
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${zota_layering_script})
  set_tests_properties(layering_check_passes_on_the_tree PROPERTIES LABELS unit)
endif()
