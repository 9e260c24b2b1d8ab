include(${CMAKE_CURRENT_SOURCE_DIR}/support/https_server.cmake)
corva_with_https_test_server(corva_platform_tests)
# The signing script's test runs the script from the source tree; the updater test compares the
# compiler's architecture with the processor CMake builds for.
if(TARGET corva_platform_tests)
  target_compile_definitions(corva_platform_tests PRIVATE CORVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                         CORVA_BUILD_PROCESSOR="${CMAKE_SYSTEM_PROCESSOR}")
endif()
# The folder watch's test runs GLib's main context itself; the tray host watch's runs a
# session bus of its own (GIO's test bus).
if(TARGET corva_platform_tests)
  pkg_check_modules(CORVA_TEST_GIO REQUIRED IMPORTED_TARGET gio-2.0)
  target_link_libraries(corva_platform_tests PRIVATE PkgConfig::CORVA_TEST_GIO)
endif()
