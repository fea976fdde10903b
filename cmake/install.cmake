# Installing and packaging: the driver and MARVEK's library with SONAME and
# version, the public header, the tools with their man pages, the examples,
# a pkg-config file and a CMake package (find_package(brelk): brelk::brelk).
include(CMakePackageConfigHelpers)

if(UNIX)
  set_target_properties(brelk_driver marvek PROPERTIES VERSION ${PROJECT_VERSION}
                                                       SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
# A host that links the driver instead of loading it serves the driver's log
# through MARVEK's err, so it links both.
target_link_libraries(brelk_driver INTERFACE marvek)

install(TARGETS brelk_driver marvek EXPORT brelkTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/brelk/brelk.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brelk)
install(TARGETS brelk_cli anynet-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The man pages exist where help2man made them (tools/CMakeLists.txt).
if(TARGET brelk_cli_man_page)
  install(FILES ${BRELK_MAN_DIR}/brelk.1 ${BRELK_MAN_DIR}/anynet-sim.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN CMakeLists.txt EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The CMake package; relocatable, like the pkg-config file below.
set(brelk_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/brelk)
install(EXPORT brelkTargets NAMESPACE brelk:: DESTINATION ${brelk_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/brelkConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/brelkConfig.cmake
                              INSTALL_DESTINATION ${brelk_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/brelkConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/brelkConfig.cmake ${PROJECT_BINARY_DIR}/brelkConfigVersion.cmake
        DESTINATION ${brelk_cmake_dir})

# pkg-config: paths relative to the .pc file, so a staged or moved
# installation still describes itself.
file(RELATIVE_PATH brelk_pc_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" brelk_pc_prefix "${brelk_pc_prefix}")
file(RELATIVE_PATH brelk_pc_libdir ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH brelk_pc_includedir ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(${PROJECT_SOURCE_DIR}/cmake/brelk.pc.in ${PROJECT_BINARY_DIR}/brelk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/brelk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# A Debian package of the 64-bit build: cpack -G DEB in the build folder.
if(NOT BRELK_M32)
  set(CPACK_PACKAGE_NAME brelkin)
  set(CPACK_PACKAGE_VENDOR BRELKIN)
  set(CPACK_PACKAGE_CONTACT "BRELKIN maintainers <brelkin@example.org>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Omron AnyNet TCP/IP communication driver for supervisory-control hosts")
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
         "libbrelk.so exports KelMain, which reads and writes Omron controllers through "
         "AnyNet gateways (FINS and C-mode); libmarvek.so serves its log. With the brelk host "
         "tool, the anynet-sim simulator, the header, pkg-config and CMake files.")
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  include(CPack)
endif()
