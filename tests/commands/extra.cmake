include(${CMAKE_CURRENT_SOURCE_DIR}/support/https_server.cmake)
corva_with_https_test_server(corva_commands_tests)
# The system services' version is checked against the project's own.
if(TARGET corva_commands_tests)
  target_compile_definitions(corva_commands_tests PRIVATE CORVA_PROJECT_VERSION="${PROJECT_VERSION}")
endif()
