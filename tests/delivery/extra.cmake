# The workflow tests transcribe through the engine's scripted speech engine.
if(TARGET corva_delivery_tests)
  target_sources(corva_delivery_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/engine/support/fake_speech_engine.cpp)
endif()
