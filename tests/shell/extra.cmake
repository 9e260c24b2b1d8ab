# Whole-dictation tests transcribe through the engine's scripted speech engine.
if(TARGET corva_shell_tests)
  target_sources(corva_shell_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/engine/support/fake_speech_engine.cpp)
endif()

# The executable assembles itself on a throw-away desktop, runs its set-up and ends cleanly on SIGTERM,
# in a private home that it must not leave (its autostart entry included).
add_test(NAME CorvaneSmoke.SetupCompletesAndTerminationEndsCleanly
         COMMAND ${PROJECT_SOURCE_DIR}/tests/support/private-home -- ${PROJECT_SOURCE_DIR}/scripts/desktop-session --dbus --
                 ${CMAKE_CURRENT_SOURCE_DIR}/shell/corvane_smoke.sh $<TARGET_FILE:corvane>)
set_tests_properties(CorvaneSmoke.SetupCompletesAndTerminationEndsCleanly PROPERTIES LABELS shell TIMEOUT 60
                     ENVIRONMENT "${CORVA_SANITIZER_ENVIRONMENT}")

# The private home of the application runs: what they write stays in it, a change to the real home fails.
add_test(NAME PrivateHome.KeepsTheRealHomeUnchanged COMMAND ${PROJECT_SOURCE_DIR}/tests/support/private_home_test.sh)
set_tests_properties(PrivateHome.KeepsTheRealHomeUnchanged PROPERTIES LABELS shell TIMEOUT 60)
