# End-to-end test of the GTK shell with the page bridge, on a throw-away desktop with its own
# session bus.
add_executable(corva_gtk_e2e_host ${CMAKE_CURRENT_LIST_DIR}/e2e_host.cpp)
corva_warnings(corva_gtk_e2e_host)
target_include_directories(corva_gtk_e2e_host PRIVATE ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(corva_gtk_e2e_host PRIVATE corva_commands corva_platform_gtk)
add_test(NAME GtkShell.EndToEnd
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/desktop-session --dbus --
                 ${CMAKE_CURRENT_LIST_DIR}/e2e_session.sh $<TARGET_FILE:corva_gtk_e2e_host>)
set_tests_properties(GtkShell.EndToEnd PROPERTIES TIMEOUT 180 LABELS gtk)

# Without a display the program stops with one line saying so.
add_test(NAME Corvane.NeedsGraphicalSession COMMAND env -u DISPLAY -u WAYLAND_DISPLAY $<TARGET_FILE:corvane>)
set_tests_properties(Corvane.NeedsGraphicalSession PROPERTIES
                     PASS_REGULAR_EXPRESSION "^Corvane needs a graphical session: no display could be opened" LABELS gtk)
