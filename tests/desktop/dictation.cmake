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
