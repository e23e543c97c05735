# What `cmake --install` puts under its prefix, and the Debian package `cpack` makes of it:
#   bin/velkorin
#   share/bash-completion/completions/velkorin      (found by bash-completion on first Tab)
#   share/zsh/vendor-completions/_velkorin           (in zsh's fpath on Debian)
#   share/fish/vendor_completions.d/velkorin.fish
#   share/doc/velkorin/README.md
include(GNUInstallDirs)
set(VELKORIN_COMPLETIONS_DIR ${PROJECT_BINARY_DIR}/completions)
install(TARGETS velkorin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELKORIN_COMPLETIONS_DIR}/velkorin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${VELKORIN_COMPLETIONS_DIR}/_velkorin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${VELKORIN_COMPLETIONS_DIR}/velkorin.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. Depends lists the packages of the shared libraries the installed program
# needs, as dpkg-shlibdeps finds them; Recommends the packages of the libraries it opens only
# when a command needs them (VELKORIN_OPENED_LIBRARIES), looked up with dpkg when configuring.
set(VELKORIN_OPENED_LIBRARIES libcurl.so.4 libsecret-1.so.0 libcrypto.so.3)
set(recommends)
find_program(DPKG_EXECUTABLE dpkg)
if(DPKG_EXECUTABLE)
  foreach(soname IN LISTS VELKORIN_OPENED_LIBRARIES)
    execute_process(COMMAND ${DPKG_EXECUTABLE} -S "*/${soname}"
      OUTPUT_VARIABLE owners RESULT_VARIABLE status ERROR_QUIET)
    # "libcurl4:amd64: /usr/lib/x86_64-linux-gnu/libcurl.so.4", one line per file.
    string(REGEX MATCH "^[^:,]+" owner "${owners}")
    if(status EQUAL 0 AND owner)
      list(APPEND recommends ${owner})
    else()
      message(WARNING "no installed package holds ${soname}: it is left out of Recommends")
    endif()
  endforeach()
endif()
list(JOIN recommends ", " VELKORIN_PACKAGE_RECOMMENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The package's description is the program's own, from its English catalog (the texts its help
# shows first).
file(READ ${PROJECT_SOURCE_DIR}/src/i18n/catalogs/en.json english)
string(JSON count LENGTH "${english}")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON id GET "${english}" ${index} id)
  if(id STREQUAL "app.short")
    string(JSON CPACK_PACKAGE_DESCRIPTION_SUMMARY GET "${english}" ${index} translation)
  elseif(id STREQUAL "app.long")
    string(JSON CPACK_PACKAGE_DESCRIPTION GET "${english}" ${index} translation)
  endif()
endforeach()
set(CPACK_PACKAGE_CONTACT "velkorin developers")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${VELKORIN_PACKAGE_RECOMMENDS}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
include(CPack)
