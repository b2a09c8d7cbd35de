# What `cmake --install` puts in place for a desktop, and the .deb built from
# it by `cpack -G DEB` (tools/package.sh). VIMBRA_APP_ID and PROJECT_VERSION
# come from the root CMakeLists.txt, VIMBRA_HOMEPAGE from app/ (the About box
# shows it too).

include(GNUInstallDirs)

# The day PROJECT_VERSION was released: the metainfo, the manual page and the
# package changelog all carry it.
set(VIMBRA_RELEASE_DATE "2026-12-17")
set(VIMBRA_MAINTAINER "The VimbraSerialMonitor developers <developers@vimbra.org>" CACHE STRING
    "Maintainer named by the .deb")

set(packaging_source "${PROJECT_SOURCE_DIR}/packaging")
set(packaging_binary "${PROJECT_BINARY_DIR}/packaging")
# The window shows this same file as its icon (app/resources.qrc).
set(icon_svg "${PROJECT_SOURCE_DIR}/app/MAINICON.svg")

configure_file("${packaging_source}/desktop-entry.desktop.in"
               "${packaging_binary}/${VIMBRA_APP_ID}.desktop" @ONLY)
configure_file("${packaging_source}/metainfo.xml.in"
               "${packaging_binary}/${VIMBRA_APP_ID}.metainfo.xml" @ONLY)
configure_file("${packaging_source}/vimbra-serial-monitor.1.in"
               "${packaging_binary}/vimbra-serial-monitor.1" @ONLY)

install(FILES "${packaging_binary}/${VIMBRA_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${packaging_binary}/${VIMBRA_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${packaging_binary}/vimbra-serial-monitor.1"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# Bitmap icons for menus that do not scale SVG, rendered from the one artwork.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_pngs "")
foreach(size 16 32 48 64 128 256)
    set(png "${packaging_binary}/icons/${size}x${size}/${VIMBRA_APP_ID}.png")
    add_custom_command(
        OUTPUT "${png}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${packaging_binary}/icons/${size}x${size}"
        COMMAND "${RSVG_CONVERT}" --width ${size} --height ${size} --output "${png}" "${icon_svg}"
        DEPENDS "${icon_svg}"
        COMMENT "Rendering the ${size}x${size} icon"
        VERBATIM)
    list(APPEND icon_pngs "${png}")
    install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_target(vimbra_icons ALL DEPENDS ${icon_pngs})
install(FILES "${icon_svg}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME "${VIMBRA_APP_ID}.svg")

# The .deb. DebianStage.cmake strips the binary, compresses the manual page
# and adds the copyright and changelog once CPack has staged the install.
execute_process(COMMAND date -u -R -d "${VIMBRA_RELEASE_DATE}"
                OUTPUT_VARIABLE VIMBRA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file("${packaging_source}/changelog.in" "${packaging_binary}/changelog" @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vimbra-serial-monitor)
set(CPACK_PACKAGE_VENDOR "The VimbraSerialMonitor developers")
set(CPACK_PACKAGE_CONTACT "${VIMBRA_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VIMBRA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VIMBRA_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop monitor for serial ports")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VimbraSerialMonitor shows one window in which you pick a serial device
(a USB adapter, a CDC-ACM board or one of the first four UARTs) and a line
speed, connect, and watch every received byte as text in a green-on-black
console. A line typed into the send line goes to the device with CR LF.

It is meant for embedded work such as boot logs, debug consoles and AT
commands. It stays responsive under a continuous stream, shows control bytes
as Unicode control pictures, says why a connection failed, and keeps no
settings between runs.")
# The libraries the binary links come from dpkg-shlibdeps; what Qt loads at
# run time it cannot see. The platform plugins (xcb, offscreen) ship in
# libqt6gui6, which the binary links, so only the SVG image plugin (the icon)
# and the fonts are named: DejaVu Sans Mono is the console's font, Symbola
# draws the control pictures.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, fonts-dejavu-core, fonts-symbola, lrzsz")
# Without it Qt runs the window through XWayland on a Wayland desktop.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebianStage.cmake")
# CPack hands every CPACK_ variable to that script.
set(CPACK_VIMBRA_COPYRIGHT "${packaging_source}/copyright")
set(CPACK_VIMBRA_CHANGELOG "${packaging_binary}/changelog")
include(CPack)
