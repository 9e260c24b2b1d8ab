# The util suite tests all three util libraries.
if(TARGET corva_util_tests)
  target_link_libraries(corva_util_tests PRIVATE corva_util_text corva_util_sqlite)
endif()
