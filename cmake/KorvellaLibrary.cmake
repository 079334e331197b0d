# korvella_plain_library(NAME SOURCES src... [DEPENDS target...])
# A plain library of one src/ folder: static, its folder as public include
# directory, the project's warnings, no moc.
function(korvella_plain_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPENDS} PRIVATE korvella_warnings)
endfunction()
