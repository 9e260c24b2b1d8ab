# The context tests compress fixtures and hash with the same libraries the build uses.
if(TARGET corva_app_context_tests)
  target_link_libraries(corva_app_context_tests PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)
endif()

# Page tests: the node test runner drives Debian's Chromium against the real asset table, served on
# loopback by corva_asset_test_server.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_executable(corva_asset_test_server ${CMAKE_CURRENT_SOURCE_DIR}/pages/asset_test_server.cpp)
corva_warnings(corva_asset_test_server)
target_link_libraries(corva_asset_test_server PRIVATE corva_app_context PkgConfig::HTTPLIB nlohmann_json::nlohmann_json Threads::Threads)
find_program(CORVA_NODE node REQUIRED)
add_test(NAME PageInterface.Module COMMAND ${CORVA_NODE} --test test/page-interface.test.js
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/ui)
# The browser runs in a private home (its profile files and caches stay out of the real one).
add_test(NAME Pages.LoadUnderPolicy COMMAND ${PROJECT_SOURCE_DIR}/tests/support/private-home -- ${CORVA_NODE} --test test/pages.test.js
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/ui)
add_test(NAME PageLogic.Units COMMAND ${CORVA_NODE} --test test/page-logic.test.js test/tab-logic.test.js
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/ui)
# The pages' behaviour in Chromium with a mocked native side and a controlled clock, one file per area.
add_test(NAME Pages.Behaviour COMMAND ${PROJECT_SOURCE_DIR}/tests/support/private-home -- ${CORVA_NODE} --test test/browser/
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/ui)
set_tests_properties(Pages.LoadUnderPolicy Pages.Behaviour PROPERTIES
  ENVIRONMENT "CORVA_ASSET_SERVER=$<TARGET_FILE:corva_asset_test_server>")
set_tests_properties(PageInterface.Module PageLogic.Units Pages.LoadUnderPolicy Pages.Behaviour PROPERTIES
  LABELS pages TIMEOUT 300)
# Sixty browser tests in one run: a loaded machine needs more than five minutes for them.
set_tests_properties(Pages.Behaviour PROPERTIES TIMEOUT 900)
