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
# The pages' behaviour in Chromium with a mocked native side and a controlled clock, one test per
# area, so that `ctest -j` runs them beside the rest.
file(GLOB corva_page_behaviour_files RELATIVE ${PROJECT_SOURCE_DIR}/ui CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/ui/test/browser/*.test.js)
set(corva_page_behaviour_tests "")
foreach(file ${corva_page_behaviour_files})
  get_filename_component(area ${file} NAME)
  string(REPLACE ".test.js" "" area ${area})
  add_test(NAME Pages.Behaviour.${area} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/private-home -- ${CORVA_NODE}
           --test ${file} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/ui)
  list(APPEND corva_page_behaviour_tests Pages.Behaviour.${area})
endforeach()
set_tests_properties(Pages.LoadUnderPolicy ${corva_page_behaviour_tests} PROPERTIES
  ENVIRONMENT "CORVA_ASSET_SERVER=$<TARGET_FILE:corva_asset_test_server>")
set_tests_properties(PageInterface.Module PageLogic.Units Pages.LoadUnderPolicy ${corva_page_behaviour_tests}
  PROPERTIES LABELS pages TIMEOUT 300)
# Each area takes about a minute and a half on two CPUs: they start first.
set_tests_properties(${corva_page_behaviour_tests} PROPERTIES COST 90)
