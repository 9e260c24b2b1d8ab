# The engine's reference check: a NumPy computation of the same model, run by Debian's Python 3.
add_executable(corva_asr_reference_dump ${CMAKE_CURRENT_SOURCE_DIR}/asr/reference/reference_dump.cc)
corva_warnings(corva_asr_reference_dump)
target_link_libraries(corva_asr_reference_dump PRIVATE corva_asr)
foreach(ftype 0 1 2 9)
  add_test(NAME asr_reference_ftype_${ftype}
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/asr/reference/check_reference.py
                   $<TARGET_FILE:corva_asr_reference_dump> ${ftype})
  set_tests_properties(asr_reference_ftype_${ftype} PROPERTIES TIMEOUT 300)
endforeach()
