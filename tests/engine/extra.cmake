# The Opus tests decode what the archive wrote.
if(TARGET corva_engine_tests)
  pkg_check_modules(OPUSFILE REQUIRED IMPORTED_TARGET opusfile)
  target_link_libraries(corva_engine_tests PRIVATE PkgConfig::OPUSFILE)
endif()
