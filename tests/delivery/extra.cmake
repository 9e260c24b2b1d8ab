# The workflow tests transcribe through the engine's scripted speech engine.
if(TARGET corva_delivery_tests)
  target_sources(corva_delivery_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/engine/support/fake_speech_engine.cpp)
endif()
# The desktop tests paste into the developer tools' paste target.
if(TARGET corva_delivery_tests AND TARGET x_paste_target)
  add_dependencies(corva_delivery_tests x_paste_target)
  target_compile_definitions(corva_delivery_tests PRIVATE CORVA_X_PASTE_TARGET="$<TARGET_FILE:x_paste_target>")
endif()
# The Wayland paste runs on the test desktops whose keys reach a GTK client without a dialog:
# sway (virtual keyboard) and KWin (RemoteDesktop portal).
if(TARGET corva_delivery_tests)
  target_compile_definitions(corva_delivery_tests PRIVATE CORVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  foreach(wayland_desktop sway kwin)
    add_test(NAME WaylandDesktop.Paste.${wayland_desktop}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/wayland-session --desktop ${wayland_desktop} --
                     $<TARGET_FILE:corva_delivery_tests> --gtest_filter=WaylandPasteTest.*)
    set_tests_properties(WaylandDesktop.Paste.${wayland_desktop} PROPERTIES LABELS "delivery;desktop" TIMEOUT 120)
  endforeach()
endif()
