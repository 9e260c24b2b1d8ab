# The workflow tests transcribe through the engine's scripted speech engine.
if(TARGET corva_delivery_tests)
  target_sources(corva_delivery_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/engine/support/fake_speech_engine.cpp)
endif()
# The desktop tests paste into the developer tools' paste target.
if(TARGET corva_delivery_tests AND TARGET x_paste_target)
  add_dependencies(corva_delivery_tests x_paste_target)
  target_compile_definitions(corva_delivery_tests PRIVATE CORVA_X_PASTE_TARGET="$<TARGET_FILE:x_paste_target>")
endif()
