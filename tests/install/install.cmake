# The installed application: the install rules into a temporary prefix, the Debian package, and the
# installed executable started on a throw-away desktop. They install the build folder named by
# CORVA_INSTALL_TEST_BUILD (this one by default) as it stands: nothing is built for them beyond
# corva_install_tests (the programs and the tray icon files). They share the build folder's install
# manifest, so they run one at a time.
set(CORVA_INSTALL_TEST_BUILD ${CMAKE_BINARY_DIR} CACHE PATH "Build folder whose corvane the install tests install")
add_custom_target(corva_install_tests DEPENDS corvane corvane-hotkey corva_install_files)
add_test(NAME Install.FilesInTheirPlacesValidateAndUninstall
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/installed_files.sh ${PROJECT_SOURCE_DIR} ${CORVA_INSTALL_TEST_BUILD})
add_test(NAME Install.DebianPackageMatchesTheInstall
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/debian_package.sh ${CORVA_INSTALL_TEST_BUILD})
add_test(NAME Install.InstalledCopyStartsOnTheDesktop
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/desktop-session --dbus --
                 ${CMAKE_CURRENT_LIST_DIR}/installed_start.sh ${PROJECT_SOURCE_DIR} ${CORVA_INSTALL_TEST_BUILD})
set_tests_properties(Install.FilesInTheirPlacesValidateAndUninstall Install.DebianPackageMatchesTheInstall
                     Install.InstalledCopyStartsOnTheDesktop
                     PROPERTIES LABELS install RESOURCE_LOCK corva_install_manifest TIMEOUT 180
                                ENVIRONMENT "${CORVA_SANITIZER_ENVIRONMENT}")
