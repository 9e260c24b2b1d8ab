# The whole-dictation log run transcribes through the engine's scripted speech engine.
if(TARGET corva_shell_tests)
  target_sources(corva_shell_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine/support/fake_speech_engine.cpp)
endif()
