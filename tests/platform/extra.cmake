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
# The page load watch runs a real web view: a program of its own on a throw-away display, so that
# the platform suite loads no GTK or WebKit.
if(TARGET corva_platform_tests)
  pkg_check_modules(CORVA_TEST_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  add_executable(corva_page_load_watch_tests ${PROJECT_SOURCE_DIR}/tests/desktop/page_load_watch_test.cpp)
  corva_warnings(corva_page_load_watch_tests)
  target_include_directories(corva_page_load_watch_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(corva_page_load_watch_tests PRIVATE corva_platform_gtk PkgConfig::CORVA_TEST_GTK GTest::gtest
                                                            GTest::gtest_main)
  add_dependencies(corva_platform_tests corva_page_load_watch_tests)
  add_test(NAME PageLoadWatch COMMAND ${PROJECT_SOURCE_DIR}/scripts/desktop-session --
                                      $<TARGET_FILE:corva_page_load_watch_tests>)
  set_tests_properties(PageLoadWatch PROPERTIES LABELS platform TIMEOUT 180 ENVIRONMENT "${CORVA_SANITIZER_ENVIRONMENT}")
endif()
