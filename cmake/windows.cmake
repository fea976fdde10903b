# The Windows DLLs as a host takes them: a ZIP (cpack -G ZIP in the build
# folder) with brelk.dll and marvek.dll side by side, their import
# libraries, brelk.exe, the header and the documentation.
install(TARGETS brelk_driver marvek
        RUNTIME DESTINATION bin
        ARCHIVE DESTINATION lib)
install(TARGETS brelk_cli RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/include/brelk/brelk.h DESTINATION include/brelk)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION doc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION doc/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION doc/examples
        PATTERN CMakeLists.txt EXCLUDE)

math(EXPR brelk_bits "${CMAKE_SIZEOF_VOID_P} * 8")
set(CPACK_PACKAGE_NAME brelkin)
set(CPACK_PACKAGE_VENDOR BRELKIN)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Omron AnyNet TCP/IP communication driver for supervisory-control hosts")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME brelkin-${PROJECT_VERSION}-win${brelk_bits})
set(CPACK_STRIP_FILES ON)
include(CPack)
