# The workflow tests transcribe through the engine's scripted speech engine.
if(TARGET corva_delivery_tests)
  target_sources(corva_delivery_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/engine/support/fake_speech_engine.cpp)
endif()
# The desktop tests paste into the developer tools' paste target.
if(TARGET corva_delivery_tests AND TARGET x_paste_target)
  add_dependencies(corva_delivery_tests x_paste_target)
  target_compile_definitions(corva_delivery_tests PRIVATE CORVA_X_PASTE_TARGET="$<TARGET_FILE:x_paste_target>")
endif()
# The Wayland paste runs on the test desktop whose keys reach a GTK client without a dialog and
# without loss: KWin (RemoteDesktop portal); a program of its own, so that the suite's runs elsewhere
# do not skip it. sway's virtual keyboard drops a paste's keys now and then without telling (see the
# README), so there the text's arrival cannot be checked yet.
if(TARGET corva_delivery_tests)
  add_executable(corva_wayland_paste_tests ${PROJECT_SOURCE_DIR}/tests/desktop/wayland_paste_test.cpp)
  corva_warnings(corva_wayland_paste_tests)
  target_include_directories(corva_wayland_paste_tests PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(corva_wayland_paste_tests PRIVATE corva_delivery GTest::gtest GTest::gtest_main)
  target_compile_definitions(corva_wayland_paste_tests PRIVATE CORVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(corva_delivery_tests corva_wayland_paste_tests)
  foreach(wayland_desktop kwin)
    add_test(NAME WaylandDesktop.Paste.${wayland_desktop}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/wayland-session --desktop ${wayland_desktop} --
                     $<TARGET_FILE:corva_wayland_paste_tests>)
    set_tests_properties(WaylandDesktop.Paste.${wayland_desktop} PROPERTIES LABELS "delivery;desktop" TIMEOUT 120
                         FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
endif()
# The refused portal's paste runs against a portal of its own on GIO's test bus.
if(TARGET corva_delivery_tests)
  pkg_check_modules(CORVA_DELIVERY_TEST_GIO REQUIRED IMPORTED_TARGET gio-2.0)
  target_link_libraries(corva_delivery_tests PRIVATE PkgConfig::CORVA_DELIVERY_TEST_GIO)
endif()
