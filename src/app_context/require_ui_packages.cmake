# Run before the page build: stops it with a clear message when ui/ has no installed packages.
if(NOT EXISTS "${UI_DIR}/node_modules/.package-lock.json")
  message(FATAL_ERROR "ui/node_modules is missing: run scripts/setup (it runs npm ci in ui/)")
endif()
