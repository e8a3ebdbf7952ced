# What `cmake --install` puts beside the programs (apps/*) and the shared data (data/): the desktop
# entry, the icon in the hicolor theme (the SVG and PNGs rendered from it at 48 and 128 pixels),
# the AppStream metadata and the man pages (made from each program's --help and --version); and
# the Debian package that scripts/package builds from all of it with CPack.

set(desktop_dir ${PROJECT_SOURCE_DIR}/data/desktop)
install(FILES ${desktop_dir}/kestra-terminal.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_dir}/org.kestraforth.KestraTerminal.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${desktop_dir}/kestra-terminal.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The rendered icons and the man pages need two tools at build time. Sanitizer and fuzz builds are
# never installed, and their programs are not run at build time.
option(KESTRA_INSTALL_EXTRAS "Render the icons and make the man pages (needs rsvg-convert and help2man)" ON)
if(KESTRA_INSTALL_EXTRAS AND NOT KESTRA_FUZZ AND NOT KESTRA_SANITIZE)
  find_program(KESTRA_RSVG_CONVERT rsvg-convert)
  find_program(KESTRA_HELP2MAN help2man)
  find_program(KESTRA_GZIP gzip)
  if(NOT KESTRA_RSVG_CONVERT OR NOT KESTRA_HELP2MAN OR NOT KESTRA_GZIP)
    message(FATAL_ERROR "The icons and man pages need rsvg-convert, help2man and gzip: scripts/setup "
                        "installs them (or configure with -DKESTRA_INSTALL_EXTRAS=OFF).")
  endif()
  set(extras)
  foreach(size 48 128)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/kestra-terminal.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${KESTRA_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${desktop_dir}/kestra-terminal.svg
      DEPENDS ${desktop_dir}/kestra-terminal.svg
      COMMENT "Rendering the ${size} pixel icon" VERBATIM)
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    list(APPEND extras ${png})
  endforeach()

  # NAME line of each man page; the rest comes from the program's --help.
  set(man_name_kestra-terminal "terminal and development companion for Kestra Forth boards")
  set(man_name_kestra "command-line tool of Kestra Terminal")
  set(man_name_kestra-board-sim "simulated Kestra Forth board for Kestra Terminal")
  foreach(program kestra-terminal kestra kestra-board-sim)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(man ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${man}.gz
      COMMAND ${KESTRA_HELP2MAN} --no-info --section=1 "--name=${man_name_${program}}" --output=${man}
              $<TARGET_FILE:${program}>
      COMMAND ${KESTRA_GZIP} -9nf ${man}
      DEPENDS ${program}
      COMMENT "Making the man page of ${program}" VERBATIM)
    install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    list(APPEND extras ${man}.gz)
  endforeach()
  add_custom_target(kestra_install_extras ALL DEPENDS ${extras})
endif()

# The Debian package: runtime dependencies from dpkg-shlibdeps, the version from project().
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestra-terminal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestra Terminal developers")
set(KESTRA_PACKAGE_MAINTAINER "Kestra Terminal developers <kestra-terminal@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${KESTRA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal and development companion for Kestra Forth boards")
set(CPACK_PACKAGE_DESCRIPTION "Kestra Terminal talks to the Kestra Forth system on Propeller boards over a
serial port or TCP: a terminal to the Forth prompt that follows the board's
console codes, paced paste of Forth source that stops at the first error, and a
line editor with history and key maps. It comes with a command-line tool and a
simulated board.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
