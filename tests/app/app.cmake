# End-to-end tests of corvane's own assembly on a throw-away desktop with its own session bus. The
# host is the program's assembly with test-only commands and a scripted dictation mode. Every run
# of the application has a private home and fails when it changes the real one.
set(corva_private_home ${PROJECT_SOURCE_DIR}/tests/support/private-home --)
add_executable(corva_app_test_host ${CMAKE_CURRENT_LIST_DIR}/test_host.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../engine/support/fake_speech_engine.cpp)
corva_warnings(corva_app_test_host)
target_include_directories(corva_app_test_host PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests
                           ${PROJECT_SOURCE_DIR}/tests/delivery ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(corva_app_test_host PRIVATE corva_app GTest::gtest)
# Another X client that holds Alt+Space, the default hotkey, as window managers do.
add_executable(corva_x_grab_key ${CMAKE_CURRENT_LIST_DIR}/x_grab_key.cpp)
corva_warnings(corva_x_grab_key)
target_link_libraries(corva_x_grab_key PRIVATE X11::X11)
add_dependencies(corva_app_test_host corva_x_grab_key)
include(${CMAKE_CURRENT_LIST_DIR}/../support/https_server.cmake)
corva_with_https_test_server(corva_app_test_host)
foreach(mode bridge hotkey pages onboarding model-download model-load-failure hotkey_in_use)
  add_test(NAME CorvaneDesktop.${mode}
           COMMAND ${corva_private_home} ${PROJECT_SOURCE_DIR}/scripts/desktop-session --dbus --
                   ${CMAKE_CURRENT_LIST_DIR}/e2e_session.sh ${mode} $<TARGET_FILE:corva_app_test_host>
                   $<TARGET_FILE:corva_x_grab_key>)
  set_tests_properties(CorvaneDesktop.${mode} PROPERTIES TIMEOUT 240 LABELS app
                       ENVIRONMENT "${CORVA_SANITIZER_ENVIRONMENT}")
endforeach()
# The Audio tab's level meter through the web view's capture, on the sound session.
add_test(NAME CorvaneDesktop.meter
         COMMAND ${corva_private_home} ${PROJECT_SOURCE_DIR}/scripts/desktop-session --dbus --
                 ${PROJECT_SOURCE_DIR}/scripts/sound-session -- ${CMAKE_CURRENT_LIST_DIR}/e2e_session.sh meter $<TARGET_FILE:corva_app_test_host>)
set_tests_properties(CorvaneDesktop.meter PROPERTIES TIMEOUT 240 LABELS app ENVIRONMENT "${CORVA_SANITIZER_ENVIRONMENT}")

# Without a display the program stops with one line saying so.
add_test(NAME Corvane.NeedsGraphicalSession
         COMMAND ${corva_private_home} env -u DISPLAY -u WAYLAND_DISPLAY $<TARGET_FILE:corvane>)
set_tests_properties(Corvane.NeedsGraphicalSession PROPERTIES
                     PASS_REGULAR_EXPRESSION "^Corvane needs a graphical session: no display could be opened" LABELS app)

# The program exports none of its own functions (cmake/executable-symbols.map), so no library it
# loads is bound to the program's copy of a function both define.
add_test(NAME Corvane.ExportsNoSymbols COMMAND ${CMAKE_CURRENT_LIST_DIR}/exports_no_symbols.sh $<TARGET_FILE:corvane>)
set_tests_properties(Corvane.ExportsNoSymbols PROPERTIES LABELS app)
