# The X11 global-shortcut tests need an X server: ctest runs them inside a throw-away Xvfb desktop.
if(TARGET corva_platform_tests)
  add_test(NAME platform.x11_global_shortcuts_desktop
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/desktop-session -- $<TARGET_FILE:corva_platform_tests>
                   --gtest_filter=X11GlobalShortcutsTest.*)
  set_tests_properties(platform.x11_global_shortcuts_desktop PROPERTIES LABELS "platform;desktop" TIMEOUT 300)
endif()
