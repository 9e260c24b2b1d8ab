# The context tests compress fixtures and hash with the same libraries the build uses.
if(TARGET corva_app_context_tests)
  target_link_libraries(corva_app_context_tests PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)
endif()
