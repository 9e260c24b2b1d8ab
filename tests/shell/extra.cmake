# Whole-dictation tests transcribe through the engine's scripted speech engine.
if(TARGET corva_shell_tests)
  target_sources(corva_shell_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/engine/support/fake_speech_engine.cpp)
endif()

# The executable assembles itself on a throw-away desktop, runs its set-up and ends cleanly on SIGTERM.
add_test(NAME CorvaneSmoke.SetupCompletesAndTerminationEndsCleanly
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/desktop-session --dbus --
                 ${CMAKE_CURRENT_SOURCE_DIR}/shell/corvane_smoke.sh $<TARGET_FILE:corvane>)
set_tests_properties(CorvaneSmoke.SetupCompletesAndTerminationEndsCleanly PROPERTIES LABELS shell TIMEOUT 60
                     ENVIRONMENT "${CORVA_SANITIZER_ENVIRONMENT}")
