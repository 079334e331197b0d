# Builds the .qrc files of the program from the source tree at configure
# time (globbed, so adding a QML document or a picture needs no list edit)
# plus the files generated at build time (QR tables, the English .qm).

function(korvella_write_qrc out prefix basedir)
  set(body "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"${prefix}\">\n")
  foreach(f ${ARGN})
    file(RELATIVE_PATH rel ${basedir} ${f})
    string(APPEND body "  <file alias=\"${rel}\">${f}</file>\n")
  endforeach()
  string(APPEND body "</qresource>\n</RCC>\n")
  # Written at configure time only when it changes, so rcc does not rerun.
  set(old "")
  if(EXISTS ${out})
    file(READ ${out} old)
  endif()
  if(NOT old STREQUAL body)
    file(WRITE ${out} "${body}")
  endif()
endfunction()

file(GLOB_RECURSE KORVELLA_QML_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/qml/*.qml ${CMAKE_SOURCE_DIR}/qml/*.js ${CMAKE_SOURCE_DIR}/qml/qmldir)
file(GLOB_RECURSE KORVELLA_IMAGE_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/images/*.png ${CMAKE_SOURCE_DIR}/images/*.jpg
  ${CMAKE_SOURCE_DIR}/images/*.gif ${CMAKE_SOURCE_DIR}/images/*.svg)
file(GLOB_RECURSE KORVELLA_NEWIMAGE_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/newImage/*.png ${CMAKE_SOURCE_DIR}/newImage/*.jpg
  ${CMAKE_SOURCE_DIR}/newImage/*.gif ${CMAKE_SOURCE_DIR}/newImage/*.svg)
# The floor staff's phone page (served by the phone service).
file(GLOB_RECURSE KORVELLA_PHONE_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/web/phone/*.html ${CMAKE_SOURCE_DIR}/web/phone/*.js
  ${CMAKE_SOURCE_DIR}/web/phone/*.css)
# The guests' page (served by the guest listener).
file(GLOB_RECURSE KORVELLA_GUEST_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/web/guest/*.html ${CMAKE_SOURCE_DIR}/web/guest/*.js
  ${CMAKE_SOURCE_DIR}/web/guest/*.css)

set(_qrcdir ${CMAKE_BINARY_DIR}/qrc)
korvella_write_qrc(${_qrcdir}/qml.qrc /qml ${CMAKE_SOURCE_DIR}/qml ${KORVELLA_QML_FILES})
korvella_write_qrc(${_qrcdir}/images.qrc /images ${CMAKE_SOURCE_DIR}/images ${KORVELLA_IMAGE_FILES})
korvella_write_qrc(${_qrcdir}/newImage.qrc /newImage ${CMAKE_SOURCE_DIR}/newImage ${KORVELLA_NEWIMAGE_FILES})
korvella_write_qrc(${_qrcdir}/phone.qrc /phone ${CMAKE_SOURCE_DIR}/web/phone ${KORVELLA_PHONE_FILES})
korvella_write_qrc(${_qrcdir}/guest.qrc /guest ${CMAKE_SOURCE_DIR}/web/guest ${KORVELLA_GUEST_FILES})

# English translation, compiled by lrelease from the .ts source.
set(KORVELLA_QM ${CMAKE_BINARY_DIR}/language/Korvella_EN.qm)
add_custom_command(OUTPUT ${KORVELLA_QM}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/language
  COMMAND Qt5::lrelease -silent ${CMAKE_SOURCE_DIR}/language/Korvella_EN.ts -qm ${KORVELLA_QM}
  DEPENDS ${CMAKE_SOURCE_DIR}/language/Korvella_EN.ts
  COMMENT "lrelease Korvella_EN.ts")
korvella_write_qrc(${_qrcdir}/language.qrc /language ${CMAKE_BINARY_DIR}/language ${KORVELLA_QM})

set(KORVELLA_GENERATED_RESOURCE_FILES ${KORVELLA_QM})
if(TARGET korvella_qrcode_tables)
  # QR tables written by the host tool (tools/qrtables) at build time.
  get_target_property(_qrfiles korvella_qrcode_tables KORVELLA_OUTPUTS)
  korvella_write_qrc(${_qrcdir}/qrcode_data.qrc /qrcode_data ${CMAKE_BINARY_DIR}/qrcode_data ${_qrfiles})
  list(APPEND KORVELLA_GENERATED_RESOURCE_FILES ${_qrfiles})
  set(_qrqrc ${_qrcdir}/qrcode_data.qrc)
endif()
add_custom_target(korvella_generated_resources DEPENDS ${KORVELLA_GENERATED_RESOURCE_FILES})
if(TARGET korvella_qrcode_tables)
  # The tables are made in another directory: order the targets explicitly.
  add_dependencies(korvella_generated_resources korvella_qrcode_tables)
endif()

# The QML documents are compiled when the program is built (qmlcachegen,
# the Qt Quick Compiler): the program carries their compiled form, so no
# start compiles them (the first one after an update did) or reads them
# from a disk cache.
find_package(Qt5QuickCompiler REQUIRED)
qtquick_compiler_add_resources(KORVELLA_QML_RESOURCES ${_qrcdir}/qml.qrc)
# rcc through qt5_add_resources: it lists every file of a .qrc as a
# dependency, generated ones included, so they are built first.
qt5_add_resources(KORVELLA_RESOURCES
  ${_qrcdir}/images.qrc ${_qrcdir}/newImage.qrc ${_qrcdir}/phone.qrc ${_qrcdir}/guest.qrc
  ${_qrcdir}/language.qrc ${_qrqrc})
# An object library, so the resources register themselves in whatever links
# them: the program and the tests that load the real interface.
add_library(korvella_resources OBJECT ${KORVELLA_RESOURCES} ${KORVELLA_QML_RESOURCES})
target_link_libraries(korvella_resources PUBLIC Qt5::Core Qt5::Qml)
set_target_properties(korvella_resources PROPERTIES AUTORCC OFF AUTOMOC OFF)
add_dependencies(korvella_resources korvella_generated_resources)
