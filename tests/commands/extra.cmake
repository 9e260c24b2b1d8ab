include(${CMAKE_CURRENT_SOURCE_DIR}/support/https_server.cmake)
corva_with_https_test_server(corva_commands_tests)
