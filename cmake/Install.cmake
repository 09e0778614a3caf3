# Install rules and the Debian package. The program, its desktop entry, icons, AppStream
# metainfo and manual page go to their standard places under the prefix; cpack -G DEB
# packs them with dependencies worked out by dpkg-shlibdeps (see scripts/package).
include(GNUInstallDirs)

set(TALLYMAP_APP_ID "io.github.tallymap.Tallymap")
set(TALLYMAP_HOMEPAGE "https://github.com/tallymap/tallymap" CACHE STRING
    "Project home page, named in the metainfo and the package")
set(TALLYMAP_SCREENSHOT_URL "${TALLYMAP_HOMEPAGE}/raw/main/docs/screenshot.png" CACHE STRING
    "Where software centres fetch the screenshot from (docs/screenshot.png)")
# The project has no mail address of its own: a name under .invalid (RFC 2606) says so, and
# lintian takes it as a well-formed contact.
set(TALLYMAP_MAINTAINER "The Tallymap developers <maintainers@tallymap.invalid>" CACHE STRING
    "Maintainer of the Debian package")

set(data_dir "${PROJECT_SOURCE_DIR}/data")
set(staged_dir "${PROJECT_BINARY_DIR}/data")
configure_file("${data_dir}/${TALLYMAP_APP_ID}.metainfo.xml.in"
               "${staged_dir}/${TALLYMAP_APP_ID}.metainfo.xml" @ONLY)
configure_file("${data_dir}/tallymap.1.in" "${staged_dir}/tallymap.1" @ONLY)
# A changelog's date is RFC 2822's, weekday included.
execute_process(COMMAND date -u -R -d "${TALLYMAP_RELEASE_DATE}"
                OUTPUT_VARIABLE TALLYMAP_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
# A native package: the packaging is part of the project's own tree and takes its version as it
# is (3.1), so Debian names the changelog changelog.gz, not changelog.Debian.gz.
configure_file("${data_dir}/debian-changelog.in" "${staged_dir}/changelog" @ONLY)

# Compressed as Debian wants them, without name or time so that builds compare equal.
set(data_outputs)
foreach(file tallymap.1 changelog)
  add_custom_command(OUTPUT "${staged_dir}/${file}.gz"
      COMMAND gzip -9nkf "${staged_dir}/${file}"
      DEPENDS "${staged_dir}/${file}" VERBATIM)
  list(APPEND data_outputs "${staged_dir}/${file}.gz")
endforeach()

# PNG icons at the sizes the icon themes have, for the docks and menus that draw no SVG.
add_executable(tallymap_render_icon "${PROJECT_SOURCE_DIR}/tools/RenderIcon.cpp")
target_link_libraries(tallymap_render_icon PRIVATE Qt6::Gui)
# A tool of the build, not part of the program: no sanitizer, which would stop the build on
# what Qt's plugin loading leaves allocated.
set_target_properties(tallymap_render_icon PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra"
                      LINK_OPTIONS "")
set(icon_sizes 16 22 24 32 48 64 128 256)
foreach(size ${icon_sizes})
  set(png "${staged_dir}/icon-${size}.png")
  add_custom_command(OUTPUT "${png}"
      COMMAND tallymap_render_icon "${data_dir}/${TALLYMAP_APP_ID}.svg" ${size} "${png}"
      DEPENDS tallymap_render_icon "${data_dir}/${TALLYMAP_APP_ID}.svg" VERBATIM)
  list(APPEND data_outputs "${png}")
  install(FILES "${png}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${TALLYMAP_APP_ID}.png)
endforeach()
# What is made for installing; scripts/package builds it beside the program.
add_custom_target(tallymap_data ALL DEPENDS ${data_outputs})

install(TARGETS tallymap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window, which the program runs (see src/CMakeLists.txt).
install(TARGETS tallymap-window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tallymap)
# cpack strips with no options; this takes off the compilers' notes too, as dh_strip does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tallymap\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/tallymap/tallymap-window\"
        COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES "${data_dir}/${TALLYMAP_APP_ID}.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${data_dir}/${TALLYMAP_APP_ID}.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES "${staged_dir}/${TALLYMAP_APP_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${staged_dir}/tallymap.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallymap
        RENAME copyright)
# The Debian changelog only in the package (see CPACK_INSTALL_CMAKE_PROJECTS below), not in
# what cmake --install puts under a prefix.
install(FILES "${staged_dir}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallymap COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME tallymap)
set(CPACK_PACKAGE_VENDOR "The Tallymap developers")
set(CPACK_PACKAGE_CONTACT "${TALLYMAP_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALLYMAP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show how the space on drives is used")
# Each line at most 80 columns with the space the control file puts before it.
set(CPACK_PACKAGE_DESCRIPTION "Tallymap sums the size of everything below each sub-folder of a drive or
folder and shows the result as a pie chart and as a list, largest first.
Double-click to drill down. Reports can be saved and printed, and scans
exchanged with other disk-usage tools as JSON exports.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TALLYMAP_HOMEPAGE}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Everything cmake --install puts, and the Debian changelog.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
# Plugins Qt loads at run time, which dpkg-shlibdeps cannot see: the SVG icon engine
# draws the application icon.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# The tree's drive and folder icons, where the desktop names no icon theme.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "adwaita-icon-theme")
# What the program works with when present: Open Remote Folder runs ssh; ncdu reads the
# scan files it saves; trash-cli lists and restores what Move to Trash put away.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "openssh-client, ncdu, trash-cli")
include(CPack)
