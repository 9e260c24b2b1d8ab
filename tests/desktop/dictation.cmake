# A whole dictation on a real desktop stack: Xvfb, a session bus, a PulseAudio null sink reached
# through ALSA's pulse plug-in, PortAudio capture, the engine on a random-weight model file, the X11
# clipboard and XTest paste into our own X client, the history database and the archive on disk.
add_test(NAME Desktop.WholeDictation
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/desktop/run-dictation $<TARGET_FILE:corvane>
                 $<TARGET_FILE:asr_model_writer> $<TARGET_FILE:x_paste_target>
                 $<TARGET_FILE:asr_runner> 3)
set_tests_properties(Desktop.WholeDictation PROPERTIES LABELS "desktop" TIMEOUT 900
                     ENVIRONMENT "${CORVA_SANITIZER_ENVIRONMENT}")

# Each headless Wayland test desktop (scripts/wayland-session) comes up with its own portals and goes
# down again: the portal offers GlobalShortcuts on KWin only.
foreach(wayland_desktop kwin sway mutter)
  add_test(NAME WaylandDesktop.Up.${wayland_desktop}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/wayland-session --desktop ${wayland_desktop} --
                   ${CMAKE_CURRENT_SOURCE_DIR}/desktop/wayland_portal_check.sh)
  set_tests_properties(WaylandDesktop.Up.${wayland_desktop} PROPERTIES LABELS "desktop" TIMEOUT 60)
endforeach()
