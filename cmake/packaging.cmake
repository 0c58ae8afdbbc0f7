# Installation and the packages.
# Linux: `cmake --install build [--prefix P]` puts ruleval in P/bin, its manual page in P/share/man/man1 and
# the example inputs in P/share/doc/ruleval/examples. `(cd build && cpack -G DEB)` writes
# build/packages/ruleval_<version>_<arch>.deb with the same files under /usr, the manual page gzipped.
# Windows: `(cd build-windows && cpack -G ZIP)` writes build-windows/packages/ruleval-<version>-win64.zip, a
# folder of that name holding ruleval.exe, a short README.txt, the Windows user's guide (guide.html) and
# examples/: a Windows user's own documentation, without the build and test commands of README.md or the
# manual page's Linux settings.
file(GLOB ruleval_example_inputs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.txt)
list(FILTER ruleval_example_inputs EXCLUDE REGEX "\\.expected_[^/]*$")
if(WIN32)
  install(TARGETS ruleval RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
                ${PROJECT_SOURCE_DIR}/packaging/windows/guide.html
          DESTINATION .)
  install(FILES ${ruleval_example_inputs} DESTINATION examples)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME ruleval)
  set(CPACK_PACKAGE_VENDOR "ruleval maintainers")
  set(CPACK_PACKAGE_FILE_NAME ruleval-${PROJECT_VERSION}-win64)
  set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS ruleval RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/ruleval.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ruleval_example_inputs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Only the package build sets RULEVAL_COMPRESS_MANUAL (below): a plain `cmake --install` leaves the page as it is.
install(CODE "
  if(RULEVAL_COMPRESS_MANUAL)
    set(page \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/ruleval.1\")
    execute_process(COMMAND gzip -9nf \"\${page}\" RESULT_VARIABLE gzip_result)
    if(NOT gzip_result EQUAL 0)
      message(FATAL_ERROR \"cannot compress the manual page: \${gzip_result}\")
    endif()
  endif()
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruleval)
set(CPACK_PACKAGE_VENDOR "ruleval maintainers")
set(CPACK_PACKAGE_CONTACT "ruleval maintainers <maintainers@ruleval.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "evaluate Datalog-style rules over the facts of a text file")
# The summary above is the package's one-line synopsis; this is the extended description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ruleval reads one text file of rules and fact blocks, evaluates every rule
once in dependency order and writes a copy of the input followed by the facts of
every rule head. See ruleval(1).")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_CUSTOM_INSTALL_VARIABLES "RULEVAL_COMPRESS_MANUAL=ON")
# Debian's own tool derives the library dependencies where it is installed (package dpkg-dev); otherwise
# name the libraries that a g++ build links.
find_program(RULEVAL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RULEVAL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
include(CPack)
