# Programs built by a compiler other than the project's: clang++ for the libFuzzer harnesses (ZotaFuzzer)
# and mingw-w64 for quenlo's Windows build. Each source is compiled by a build step of its own,
# with a dependency file and through ccache, so the steps run side by side, come from the compiler cache
# when nothing changed, and a changed header rebuilds only the objects that include it.

# zota_foreign_objects(OUT_VAR var NAME name COMPILER path FLAGS ... SOURCES ...)
# Sets var to the object files of SOURCES, compiled with FLAGS (generator expressions allowed; lists in
# them expand). Objects of one NAME are shared by every program that lists them, in any folder: each source
# is compiled once per NAME, so every call with one NAME must pass the same COMPILER and FLAGS.
function(zota_foreign_objects)
  cmake_parse_arguments(F "" "OUT_VAR;NAME;COMPILER" "FLAGS;SOURCES" ${ARGN})
  set(launcher "")
  if(CCACHE_PROGRAM)
    set(launcher ${CCACHE_PROGRAM})
  endif()
  set(dir ${CMAKE_BINARY_DIR}/foreign/${F_NAME}.objects)
  file(MAKE_DIRECTORY ${dir})
  get_property(known_command GLOBAL PROPERTY zota_foreign_command_${F_NAME})
  set(command "${F_COMPILER} ${F_FLAGS}")
  if(NOT known_command)
    set_property(GLOBAL PROPERTY zota_foreign_command_${F_NAME} "${command}")
  elseif(NOT known_command STREQUAL command)
    message(FATAL_ERROR "zota_foreign_objects: ${F_NAME} is compiled with other flags elsewhere")
  endif()
  get_property(compiled GLOBAL PROPERTY zota_foreign_objects_${F_NAME})
  set(objects "")
  foreach(source IN LISTS F_SOURCES)
    file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${source})
    string(REGEX REPLACE "[^A-Za-z0-9_]" "_" stem "${shown}")
    set(object ${dir}/${stem}.o)
    list(APPEND objects ${object})
    if(object IN_LIST compiled)
      continue()
    endif()
    list(APPEND compiled ${object})
    add_custom_command(OUTPUT ${object}
      COMMAND ${launcher} ${F_COMPILER} ${F_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${shown} for ${F_NAME}"
      COMMAND_EXPAND_LISTS VERBATIM)
  endforeach()
  set_property(GLOBAL PROPERTY zota_foreign_objects_${F_NAME} "${compiled}")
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
