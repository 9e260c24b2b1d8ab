# The whole-dictation test transcribes through the engine's scripted speech engine.
if(TARGET corva_shell_tests)
  target_sources(corva_shell_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/engine/support/fake_speech_engine.cpp)
endif()
