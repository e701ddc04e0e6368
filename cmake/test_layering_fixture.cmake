# Runs the layer check on cmake/layering_fixture and fails unless it refuses each planted fault, names
# each with its file, and lets the allowed includes pass.
# Run as: cmake -DSOURCE_DIR=<top> -P test_layering_fixture.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR}/cmake/layering_fixture
                        -P ${SOURCE_DIR}/cmake/check_layering.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(problems "")
if(result EQUAL 0)
  string(APPEND problems "the check passed\n")
endif()
set(expected
  "app/ui/kit/bad_include.h: #include \"app/mail/engine/mail_record.h\"  (app/ui (net_and_ui) includes app/mail/engine (clients))"
  "app/mail/engine/mail_record.h: #include \"app/mail/reading/message_reader.h\"  (app/mail/engine does not name app/mail/reading of its own layer clients)"
  "app/base/hook_into_testing.h: #include \"testing/fake_https_server.h\"  (app/base (base) includes testing (testing))"
  "app/feature: a library folder the layer map does not name"
  "app/mail/engine -> app/mail/reading -> app/mail/engine")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    string(APPEND problems "missing: ${line}\n")
  endif()
endforeach()
foreach(allowed "app/mail/reading/message_reader.h:" "app/mail/reading/message_reader_test.cpp:"
                "app/ui/kit/bad_include.h: #include \"app/base/errors.h\"")
  string(FIND "${output}" "${allowed}" at)
  if(NOT at EQUAL -1)
    string(APPEND problems "refused an allowed include: ${allowed}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "The layer check on the fixture:\n${problems}Its output:\n${output}")
endif()
