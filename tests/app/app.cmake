# End-to-end tests of corvane's own assembly on a throw-away desktop with its own session bus. The
# host is the program's assembly with test-only commands and a scripted dictation mode.
add_executable(corva_app_test_host ${CMAKE_CURRENT_LIST_DIR}/test_host.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../engine/support/fake_speech_engine.cpp)
corva_warnings(corva_app_test_host)
target_include_directories(corva_app_test_host PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests
                           ${PROJECT_SOURCE_DIR}/tests/delivery ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(corva_app_test_host PRIVATE corva_app GTest::gtest)
foreach(mode bridge hotkey pages onboarding)
  add_test(NAME CorvaneDesktop.${mode}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/desktop-session --dbus --
                   ${CMAKE_CURRENT_LIST_DIR}/e2e_session.sh ${mode} $<TARGET_FILE:corva_app_test_host>)
  set_tests_properties(CorvaneDesktop.${mode} PROPERTIES TIMEOUT 240 LABELS app
                       ENVIRONMENT "${CORVA_SANITIZER_ENVIRONMENT}")
endforeach()

# Without a display the program stops with one line saying so.
add_test(NAME Corvane.NeedsGraphicalSession COMMAND env -u DISPLAY -u WAYLAND_DISPLAY $<TARGET_FILE:corvane>)
set_tests_properties(Corvane.NeedsGraphicalSession PROPERTIES
                     PASS_REGULAR_EXPRESSION "^Corvane needs a graphical session: no display could be opened" LABELS app)

# The program exports none of its own functions (cmake/executable-symbols.map), so no library it
# loads is bound to the program's copy of a function both define.
add_test(NAME Corvane.ExportsNoSymbols COMMAND ${CMAKE_CURRENT_LIST_DIR}/exports_no_symbols.sh $<TARGET_FILE:corvane>)
set_tests_properties(Corvane.ExportsNoSymbols PROPERTIES LABELS app)
