# Install rules and the Debian package. The program, its desktop entry, icon, AppStream
# metainfo and manual page go to their standard places under the prefix; cpack -G DEB
# packs them with dependencies worked out by dpkg-shlibdeps (see scripts/package).
include(GNUInstallDirs)

set(TALLYMAP_APP_ID "io.github.tallymap.Tallymap")
set(TALLYMAP_HOMEPAGE "https://github.com/tallymap/tallymap" CACHE STRING
    "Project home page, named in the metainfo and the package")
set(TALLYMAP_SCREENSHOT_URL "${TALLYMAP_HOMEPAGE}/raw/main/docs/screenshot.png" CACHE STRING
    "Where software centres fetch the screenshot from (docs/screenshot.png)")

set(data_dir "${PROJECT_SOURCE_DIR}/data")
set(staged_dir "${PROJECT_BINARY_DIR}/data")
configure_file("${data_dir}/${TALLYMAP_APP_ID}.metainfo.xml.in"
               "${staged_dir}/${TALLYMAP_APP_ID}.metainfo.xml" @ONLY)
configure_file("${data_dir}/tallymap.1.in" "${staged_dir}/tallymap.1" @ONLY)

install(TARGETS tallymap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${data_dir}/${TALLYMAP_APP_ID}.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${data_dir}/${TALLYMAP_APP_ID}.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES "${staged_dir}/${TALLYMAP_APP_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${staged_dir}/tallymap.1" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallymap
        RENAME copyright)

set(CPACK_PACKAGE_NAME tallymap)
set(CPACK_PACKAGE_VENDOR "The Tallymap developers")
set(CPACK_PACKAGE_CONTACT "The Tallymap developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show how the space on drives is used")
set(CPACK_PACKAGE_DESCRIPTION "Tallymap sums the size of everything below each sub-folder of a drive or folder
and shows the result as a pie chart and as a list, largest first. Double-click to
drill down. Reports can be saved and printed, and scans exchanged with other
disk-usage tools as JSON exports.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TALLYMAP_HOMEPAGE}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plugins Qt loads at run time, which dpkg-shlibdeps cannot see: the SVG icon engine
# draws the application icon.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# The tree's drive and folder icons, where the desktop names no icon theme.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "adwaita-icon-theme")
include(CPack)
