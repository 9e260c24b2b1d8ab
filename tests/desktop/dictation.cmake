# A whole dictation on a real desktop stack: Xvfb, a session bus, a PulseAudio null sink reached
# through ALSA's pulse plug-in, PortAudio capture, the engine on a random-weight model file, the X11
# clipboard and XTest paste into our own X client, the history database and the archive on disk; in a
# private home that the run must not leave.
add_test(NAME Desktop.WholeDictation
         COMMAND ${PROJECT_SOURCE_DIR}/tests/support/private-home -- ${CMAKE_CURRENT_SOURCE_DIR}/desktop/run-dictation
                 $<TARGET_FILE:corvane>
                 $<TARGET_FILE:asr_model_writer> $<TARGET_FILE:x_paste_target>
                 $<TARGET_FILE:asr_runner> 3)
set_tests_properties(Desktop.WholeDictation PROPERTIES LABELS "desktop" TIMEOUT 900
                     ENVIRONMENT "${CORVA_SANITIZER_ENVIRONMENT}")

# Each headless Wayland test desktop (scripts/wayland-session) comes up with its own portals and goes
# down again, leaving nothing behind: the portal offers GlobalShortcuts on KWin only.
foreach(wayland_desktop kwin sway mutter)
  add_test(NAME WaylandDesktop.Up.${wayland_desktop}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/desktop/wayland_up.sh ${wayland_desktop})
  set_tests_properties(WaylandDesktop.Up.${wayland_desktop} PROPERTIES LABELS "desktop" TIMEOUT 60)
endforeach()

# On each test desktop, with a sound session: the hotkey while a native client keeps the keyboard
# focus and the recording's panel shows and hides (Hotkey); whole dictations, the hotkey held while
# speech plays into the null sink, the text (non-ASCII) pasted into a GTK client and into a terminal,
# checked as on X11, Mutter's portal dialog accepted through the accessibility tree (WholeDictation).
foreach(wayland_desktop kwin sway mutter)
  foreach(run Hotkey:wayland_hotkey.sh WholeDictation:wayland_dictation.sh)
    string(REPLACE ":" ";" run ${run})
    list(GET run 0 name)
    list(GET run 1 script)
    add_test(NAME WaylandDesktop.${name}.${wayland_desktop}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/wayland-session --desktop ${wayland_desktop} --
                     ${PROJECT_SOURCE_DIR}/scripts/sound-session -- ${CMAKE_CURRENT_SOURCE_DIR}/desktop/${script}
                     $<TARGET_FILE:corvane> $<TARGET_FILE:asr_model_writer>)
    set_tests_properties(WaylandDesktop.${name}.${wayland_desktop} PROPERTIES LABELS "desktop" TIMEOUT 180
                         ENVIRONMENT "${CORVA_SANITIZER_ENVIRONMENT}")
  endforeach()
  # Alone: on a machine starved by other dictations' transcriptions (2 CPUs), the clipboard tools'
  # time limits (the XWayland selection's answer, wl-paste) can pass, and the restore is then skipped.
  set_tests_properties(WaylandDesktop.WholeDictation.${wayland_desktop} PROPERTIES COST 30 RUN_SERIAL TRUE)
endforeach()

# A dictation on sway with no way to send keys (wtype left off the PATH): copied, never pasted.
add_test(NAME WaylandDesktop.NoKeys.sway
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/wayland-session --desktop sway --
                 ${PROJECT_SOURCE_DIR}/scripts/sound-session -- ${CMAKE_CURRENT_SOURCE_DIR}/desktop/wayland_no_keys.sh
                 $<TARGET_FILE:corvane> $<TARGET_FILE:asr_model_writer>)
set_tests_properties(WaylandDesktop.NoKeys.sway PROPERTIES LABELS "desktop" TIMEOUT 180
                     ENVIRONMENT "${CORVA_SANITIZER_ENVIRONMENT}")
