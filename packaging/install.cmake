# Installing: the tool in bin/, the stubs in lib/sfx86/ (where the tool looks
# for them, relative to itself), the manual pages in share/man/man1/, and a
# Debian package of the same tree made by CPack.
include(GNUInstallDirs)
# Not CMAKE_INSTALL_LIBDIR: the tool finds its stubs in lib/sfx86/ beside its
# own bin/, whatever the platform's library directory is called.

# Manual pages and the package's documents carry the version and are
# compressed as Debian wants them; gzip -n keeps the result reproducible.
find_program(SFX_GZIP gzip REQUIRED)
set(sfx_docs "")
foreach(doc docs/man/sfx86.1 docs/man/sfx86-stub.1 packaging/changelog)
  get_filename_component(name ${doc} NAME)
  configure_file(${CMAKE_SOURCE_DIR}/${doc} ${CMAKE_BINARY_DIR}/doc/${name} @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/doc/${name}.gz
    COMMAND ${SFX_GZIP} -9nfk ${CMAKE_BINARY_DIR}/doc/${name}
    DEPENDS ${CMAKE_BINARY_DIR}/doc/${name}
    VERBATIM)
  list(APPEND sfx_docs ${CMAKE_BINARY_DIR}/doc/${name}.gz)
endforeach()
add_custom_target(sfx86_docs ALL DEPENDS ${sfx_docs})

install(TARGETS sfx86 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Linux stubs, x86-64 and AArch64: programs the tool copies, never runs.
if(SFX86_STATIC_STUB_x86_64)
  install(PROGRAMS ${SFX86_STATIC_STUB_x86_64} DESTINATION lib/sfx86)
else()
  install(TARGETS sfx86-stub RUNTIME DESTINATION lib/sfx86)
endif()
if(SFX86_STATIC_STUB_aarch64)
  install(PROGRAMS ${SFX86_STATIC_STUB_aarch64} DESTINATION lib/sfx86)
endif()
if(SFX86_DOS_EXE)
  # A DOS program is data to the tool, not something Linux runs.
  install(FILES ${SFX86_DOS_EXE} DESTINATION lib/sfx86)
endif()
# So are the Windows stub and the dual one.
foreach(stub ${SFX86_WIN_EXE} ${SFX86_DUAL_EXE})
  install(FILES ${stub} DESTINATION lib/sfx86)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/doc/sfx86.1.gz ${CMAKE_BINARY_DIR}/doc/sfx86-stub.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(SFX86_STATIC_STUB_x86_64 AND SFX86_STATIC_STUB_aarch64)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides
          RENAME sfx86)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sfx86)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "sfx86 developers <maintainers@sfx86.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS dosbox)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting archives for DOS and Linux")
# CPack puts the summary on the first line and this text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "sfx86 builds self-extracting files: a small program with an archive appended.
Run one, and it shows the archive's comment and expands every member into the
current directory or the one named, asking before it replaces a file, drawing a
progress bar, checking each member's CRC-16 and restoring its date and time.
.
The same archive runs behind the static Linux stubs (x86-64 and AArch64),
which need nothing installed, or behind a real 16-bit DOS program for MS-DOS,
FreeDOS and DOSBox. The tool also lists, tests, extracts and strips such
files.")
include(CPack)
