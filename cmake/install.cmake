# Corvane installed like a Linux application (`cmake --install`, scripts/install) and packaged as a
# Debian package (CPack, scripts/package): the executables (corvane and corvane-hotkey), the desktop
# entry, the icons in the hicolor theme (the application's and the tray's) and the AppStream metainfo.
include(GNUInstallDirs)

set(CORVA_APP_ID com.corva.app)
set(CORVA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging/linux)
set(CORVA_APP_ICONS_DIR ${PROJECT_SOURCE_DIR}/src/app_context/icons)
set(CORVA_PACKAGING_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging)
# Installing and packaging install what was built; they never start a build of every target.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(TARGETS corvane corvane-hotkey RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The application's icon at each size it comes in.
foreach(icon "32x32.png=32x32" "128x128.png=128x128" "128x128@2x.png=256x256")
  string(REPLACE "=" ";" icon ${icon})
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${CORVA_APP_ICONS_DIR}/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${CORVA_APP_ID}.png)
endforeach()

# The tray's icons under the names it gives its host, for hosts that look them up in the theme
# rather than in the folder the running tray names.
pkg_check_modules(CORVA_INSTALL_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
add_executable(corva_tray_icon_files ${CORVA_PACKAGING_DIR}/tray_icon_files.cpp)
corva_warnings(corva_tray_icon_files)
target_link_libraries(corva_tray_icon_files PRIVATE corva_shell corva_platform_gtk PkgConfig::CORVA_INSTALL_GTK)
set(CORVA_TRAY_ICONS ${CORVA_PACKAGING_BINARY_DIR}/tray/${CORVA_APP_ID}-tray-main-dark-panel.png
                     ${CORVA_PACKAGING_BINARY_DIR}/tray/${CORVA_APP_ID}-tray-main-light-panel.png)
add_custom_command(
  OUTPUT ${CORVA_TRAY_ICONS}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:corva_tray_icon_files>
          ${CORVA_PACKAGING_BINARY_DIR}/tray
  DEPENDS corva_tray_icon_files
  COMMENT "Writing the tray's icon files"
  VERBATIM)
add_custom_target(corva_install_files ALL DEPENDS ${CORVA_TRAY_ICONS})
install(FILES ${CORVA_TRAY_ICONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/status)

string(TIMESTAMP CORVA_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${CORVA_PACKAGING_DIR}/${CORVA_APP_ID}.metainfo.xml.in
               ${CORVA_PACKAGING_BINARY_DIR}/${CORVA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CORVA_PACKAGING_BINARY_DIR}/${CORVA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The desktop entry names the installed executable by its path, known only when installing.
install(CODE "set(CORVA_DESKTOP_ENTRY_TEMPLATE \"${CORVA_PACKAGING_DIR}/${CORVA_APP_ID}.desktop.in\")
set(CORVA_DESKTOP_ENTRY_STAGING \"${CORVA_PACKAGING_BINARY_DIR}/install\")
set(CORVA_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(CORVA_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install-desktop-entry.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Corvane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Dictation: speech transcribed on this computer and pasted where you type")
set(CPACK_PACKAGE_DESCRIPTION
    "Press the global hotkey and speak: Corvane records the microphone, transcribes the speech on this computer with a Whisper model, cleans the text up and pastes it into the application that has the keyboard focus.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The runtime dependencies come from the libraries the executable links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
