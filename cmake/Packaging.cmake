# Installation of the manager for a venue PC and of a chain's headquarters,
# and their Debian packages (scripts/package-deb builds both:
# korvella_<version>_amd64.deb from the component `venue`,
# korvella-hq_<version>_amd64.deb from the component `hq`).
#
# korvella:
#   /usr/bin/korvella, korvella-passwd, korvella-phones, korvella-guests   launchers: they run the
#       programs in the user's data directory ($XDG_DATA_HOME/korvella), so
#       config/ is always there
#   /usr/bin/korvella-history                     launcher: the history export,
#       reading config/history.db of that directory
#   /usr/lib/korvella/                            the programs themselves (and
#                                                 korvella-glprobe, the manager's
#                                                 OpenGL probe at start)
#   /usr/share/applications/korvella.desktop      the menu entry
#   /usr/share/icons/hicolor/<n>x<n>/apps/        the icon (drawn at build time)
#   /usr/share/doc/korvella/                      copyright, changelog
#   /usr/share/man/man1/                          the manual pages
#
# korvella-hq:
#   /usr/bin/korvella-hq                          the program
#   /lib/systemd/system/korvella-hq.service       runs `korvella-hq serve` as
#                                                 the system user korvella-hq
#                                                 (made by the postinst)
#   /etc/default/korvella-hq                      its options (a conffile)
#   /usr/share/doc/korvella-hq/, man1/korvella-hq.1.gz
#
# The STB simulator, the tests and the benchmarks are not installed.

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME venue)

set(KORVELLA_PROGRAM_DIR lib/korvella)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS korvella korvella-glprobe korvella-passwd korvella-history korvella-phones
  korvella-guests RUNTIME DESTINATION ${KORVELLA_PROGRAM_DIR})

foreach(program korvella korvella-passwd korvella-history korvella-phones korvella-guests)
  if(program STREQUAL korvella-history)
    # A --db of the caller comes later on the command line and wins.
    set(LAUNCH "exec \"$program\" --db \"$dir/config/history.db\" \"$@\"")
  else()
    set(LAUNCH "cd \"$dir\"\nexec \"$program\" \"$@\"")
  endif()
  set(LAUNCHER_NAME ${program})
  set(PROGRAM ${program})
  set(PROGRAM_DIR ${KORVELLA_PROGRAM_DIR})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/launcher.in
    ${CMAKE_BINARY_DIR}/packaging/bin/${program} @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/bin/${program} DESTINATION bin)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/packaging/korvella.desktop DESTINATION share/applications)
foreach(size ${KORVELLA_ICON_SIZES})
  install(FILES ${KORVELLA_ICON_DIR}/${size}x${size}/apps/korvella.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# The changelog of the package, compressed as Debian wants it (gzip -9n:
# no name or time stamp inside, so the same input gives the same file). The
# date follows SOURCE_DATE_EPOCH when that is set.
string(TIMESTAMP KORVELLA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in
  ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMENT "Compressing the package changelog")
set(_manpages)
configure_file(${CMAKE_SOURCE_DIR}/packaging/hq/changelog.in
  ${CMAKE_BINARY_DIR}/packaging/hq/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/hq/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/hq/changelog > ${CMAKE_BINARY_DIR}/packaging/hq/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/hq/changelog
  COMMENT "Compressing the headquarters package changelog")
foreach(page korvella.1 korvella-passwd.1 korvella-history.1 korvella-phones.1 korvella-guests.1
    korvella-hq.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${page}.gz
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/${page} > ${CMAKE_BINARY_DIR}/packaging/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${page})
  list(APPEND _manpages ${CMAKE_BINARY_DIR}/packaging/${page}.gz)
endforeach()
add_custom_target(korvella_package_files ALL
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  ${CMAKE_BINARY_DIR}/packaging/hq/changelog.gz ${_manpages})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION share/doc/korvella)
set(_hq_manpage ${CMAKE_BINARY_DIR}/packaging/korvella-hq.1.gz)
list(REMOVE_ITEM _manpages ${_hq_manpage})
install(FILES ${_manpages} DESTINATION share/man/man1)

# Headquarters.
install(TARGETS korvella-hq RUNTIME DESTINATION bin COMPONENT hq)
install(FILES ${_hq_manpage} DESTINATION share/man/man1 COMPONENT hq)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
  ${CMAKE_BINARY_DIR}/packaging/hq/changelog.gz
  DESTINATION share/doc/korvella-hq COMPONENT hq)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/hq/korvella-hq.service
  DESTINATION /lib/systemd/system COMPONENT hq)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/hq/default
  DESTINATION /etc/default RENAME korvella-hq COMPONENT hq)

# The packages, one per component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvella)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL venue hq)
set(CPACK_DEBIAN_VENUE_PACKAGE_NAME korvella)
set(CPACK_DEBIAN_HQ_PACKAGE_NAME korvella-hq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Korvella developers <dev@korvella.invalid>")
# Each description's first line is its package's summary.
set(CPACK_DEBIAN_VENUE_DESCRIPTION
  "front-desk message manager of a karaoke venue
One window on the front-desk PC watches the set-top box of every room over
the venue LAN and shows the rooms on a status board. From it the staff open
and lock rooms, hear guests' service calls announced by speech, send
scrolling messages to the room screens, raise and end the fire alarm and
watch the set-top boxes' log records.")
set(CPACK_DEBIAN_HQ_DESCRIPTION
  "headquarters of a chain of karaoke venues
Each venue's front-desk manager publishes its history events and its state
to an MQTT broker. korvella-hq stores them in PostgreSQL, asks a venue to
publish again what it missed, keeps the venues' broker accounts and sends
messages to every room of the chain. Several serve processes share the
load through a shared subscription.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The shared libraries (Qt Core, Gui, Network, Qml, Quick, Quick Controls 2,
# Serial Port, Text to Speech, the C++ runtime) come from dpkg-shlibdeps;
# what the program loads at run time is listed here: the QML modules of the
# pages, the speech back end, Qt's SQLite driver (the shift history) and a
# font with Chinese characters.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_VENUE_PACKAGE_DEPENDS
  "qml-module-qtquick2, qml-module-qtquick-window2, qml-module-qtquick-controls2, qml-module-qtquick-templates2, qml-module-qtquick-layouts, qtspeech5-speechd-plugin, libqt5sql5-sqlite, fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei")
set(CPACK_DEBIAN_VENUE_PACKAGE_RECOMMENDS "speech-dispatcher")
# Headquarters: Qt Core and Sql, libmosquitto and the C++ runtime come from
# dpkg-shlibdeps; Qt loads the PostgreSQL driver at run time, the postinst
# makes the system user with adduser. `venue add` writes the password file
# with mosquitto_passwd (in the broker's package), usually on the same host.
set(CPACK_DEBIAN_HQ_PACKAGE_DEPENDS "libqt5sql5-psql, adduser")
set(CPACK_DEBIAN_HQ_PACKAGE_RECOMMENDS "mosquitto")
set(CPACK_DEBIAN_HQ_PACKAGE_SUGGESTS "postgresql")
set(CPACK_DEBIAN_HQ_PACKAGE_SECTION net)
set(CPACK_DEBIAN_HQ_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/hq/postinst ${CMAKE_SOURCE_DIR}/packaging/hq/postrm
  ${CMAKE_SOURCE_DIR}/packaging/hq/conffiles)
include(CPack)
