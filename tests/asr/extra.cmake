# The engine's reference check: a NumPy computation of the same model, run by Debian's Python 3.
add_executable(corva_asr_reference_dump ${CMAKE_CURRENT_SOURCE_DIR}/asr/reference/reference_dump.cc)
corva_warnings(corva_asr_reference_dump)
target_link_libraries(corva_asr_reference_dump PRIVATE corva_asr corva_asr_model_writer)
foreach(ftype 0 1 2 9)
  add_test(NAME asr_reference_ftype_${ftype}
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/asr/reference/check_reference.py
                   $<TARGET_FILE:corva_asr_reference_dump> ${ftype})
  set_tests_properties(asr_reference_ftype_${ftype} PROPERTIES TIMEOUT 300)
endforeach()

# Test models come from the tools' model writer.
if(TARGET corva_asr_tests)
  target_link_libraries(corva_asr_tests PRIVATE corva_asr_model_writer)
endif()

# The developer tools' command lines, run as child processes.
if(TARGET corva_asr_tests AND TARGET asr_model_writer AND TARGET asr_runner AND TARGET asr_accuracy)
  add_dependencies(corva_asr_tests asr_model_writer asr_runner asr_accuracy)
  target_compile_definitions(corva_asr_tests PRIVATE CORVA_ASR_MODEL_WRITER="$<TARGET_FILE:asr_model_writer>"
                                                     CORVA_ASR_RUNNER="$<TARGET_FILE:asr_runner>"
                                                     CORVA_ASR_ACCURACY="$<TARGET_FILE:asr_accuracy>")
endif()

# The thread sanitizer's part of the engine's suite, its thread pool and threaded attention, in a
# program of its own: the rest of the suite is not built there.
if(CORVA_SANITIZE MATCHES "thread")
  add_executable(corva_asr_threads_tests ${CMAKE_CURRENT_SOURCE_DIR}/asr/thread_pool_test.cpp
                                         ${CMAKE_CURRENT_SOURCE_DIR}/asr/decoder_attention_test.cpp)
  corva_warnings(corva_asr_threads_tests)
  target_include_directories(corva_asr_threads_tests PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(corva_asr_threads_tests PRIVATE corva_asr GTest::gtest GTest::gtest_main)
  gtest_discover_tests(corva_asr_threads_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS asr)
endif()
