# Installation below CMAKE_INSTALL_PREFIX: the runtime library, OrvaMail.so,
# the public headers, a CMake package (find_package(OrvaMail), imported
# targets orvamail::olert and orvamail::OrvaMail), a pkg-config file, the
# command with its bash completion, the Python module (python/CMakeLists.txt)
# and the manual page.
# Every installed path is relative to the prefix, so `cmake --install
# --prefix` may put the tree anywhere.
include(CMakePackageConfigHelpers)

# The installed server and command find the runtime relative to themselves.
file(RELATIVE_PATH lib_from_server /prefix/${ORVAMAIL_INSTALL_SERVERDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH lib_from_bin /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
set_target_properties(OrvaMail PROPERTIES INSTALL_RPATH "$ORIGIN/${lib_from_server}")
set_target_properties(orvamail PROPERTIES INSTALL_RPATH "$ORIGIN/${lib_from_bin}")

install(TARGETS olert EXPORT OrvaMailTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS OrvaMail EXPORT OrvaMailTargets
  LIBRARY DESTINATION ${ORVAMAIL_INSTALL_SERVERDIR})
install(TARGETS orvamail RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/orvamail DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/orvamail.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/tools/orvamail.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME orvamail)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/OrvaMail)
install(EXPORT OrvaMailTargets NAMESPACE orvamail:: DESTINATION ${package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OrvaMailConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrvaMailConfig.cmake
  INSTALL_DESTINATION ${package_dir}
  PATH_VARS ORVAMAIL_INSTALL_SERVERDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrvaMailConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrvaMailConfig.cmake
  ${PROJECT_BINARY_DIR}/OrvaMailConfigVersion.cmake DESTINATION ${package_dir})

# pkg-config finds the prefix from where the .pc file lies.
file(RELATIVE_PATH prefix_from_pc_dir /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" prefix_from_pc_dir "${prefix_from_pc_dir}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/orvamail.pc.in ${PROJECT_BINARY_DIR}/orvamail.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orvamail.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
