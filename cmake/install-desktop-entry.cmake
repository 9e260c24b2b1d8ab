# Install step: writes the desktop entry with the installed executable's path and installs it.
# Set by the install rules: CORVA_DESKTOP_ENTRY_TEMPLATE, CORVA_DESKTOP_ENTRY_STAGING,
# CORVA_INSTALL_BINDIR, CORVA_INSTALL_DATADIR.
if(IS_ABSOLUTE "${CORVA_INSTALL_BINDIR}")
  set(CORVA_INSTALLED_EXECUTABLE "${CORVA_INSTALL_BINDIR}/corvane")
else()
  set(CORVA_INSTALLED_EXECUTABLE "${CMAKE_INSTALL_PREFIX}/${CORVA_INSTALL_BINDIR}/corvane")
endif()
# The Exec key takes the path as it stands: characters it would have to quote are refused.
if(NOT CORVA_INSTALLED_EXECUTABLE MATCHES "^[A-Za-z0-9/._+-]+$")
  message(FATAL_ERROR "The install prefix cannot be named in a desktop entry: '${CORVA_INSTALLED_EXECUTABLE}' "
                      "(use letters, digits and / . _ + - only)")
endif()
configure_file("${CORVA_DESKTOP_ENTRY_TEMPLATE}" "${CORVA_DESKTOP_ENTRY_STAGING}/com.corva.app.desktop" @ONLY)
if(IS_ABSOLUTE "${CORVA_INSTALL_DATADIR}")
  set(applications "${CORVA_INSTALL_DATADIR}/applications")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${CORVA_INSTALL_DATADIR}/applications")
endif()
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${CORVA_DESKTOP_ENTRY_STAGING}/com.corva.app.desktop")
