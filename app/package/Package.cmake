# The Debian package: the program, every quindral-* tool, the desktop entry and icon, the help page.
# `cpack` in the build folder writes it; the dependencies come from the programs' shared libraries.
install(TARGETS quindral-chart RUNTIME DESTINATION bin)
get_property(tool_targets DIRECTORY ${PROJECT_SOURCE_DIR}/tools PROPERTY BUILDSYSTEM_TARGETS)
foreach(target IN LISTS tool_targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND target MATCHES "^quindral-")
        install(TARGETS ${target} RUNTIME DESTINATION bin)
    endif()
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quindral-chart.desktop DESTINATION share/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quindral-chart.png DESTINATION share/icons/hicolor/64x64/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../help/quindral-chart.html DESTINATION share/doc/quindral-chart)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quindral-chart.png DESTINATION share/doc/quindral-chart/img)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quindral-chart)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quindral Chart developers <quindral-chart@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Digital meter and chart recorder for Quindral oscilloscopes")
set(CPACK_PACKAGE_DESCRIPTION "Turns a Quindral oscilloscope on USB, serial or network links into a digital\n\
meter and a strip chart recorder, records the measurements to delimited text\n\
files, and brings command-line tools and a device emulator to try it without\n\
hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The help page opens in the desktop's browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
