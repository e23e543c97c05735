# ICU, yaml-cpp, expat and RE2: their shared libraries, or with VELKORIN_STATIC_LIBRARIES their
# archives, under the same target names (ICU::uc, ICU::i18n, ICU::data, yaml-cpp, EXPAT::EXPAT,
# PkgConfig::RE2).
#
# The program links the archives, and libstdc++ and libgcc too (see velkorin/CMakeLists.txt):
# start-up then resolves the symbols of libc alone. With the shared C++ libraries, the dynamic
# loader's symbol look-ups were four fifths of `velkorin --version` (3.1 M instructions, 0.7 M
# linked this way; `git --version` takes 0.4 M). ICU's data stays with its code: with libicuuc
# linked in, a shared libicudata is reached through a copy of all its 31 MB at every start.
# A build folder configured the other way holds the other kind of library in its cache: those
# entries are found again.
if(VELKORIN_STATIC_LIBRARIES)
  set(other_kind "\\.so$")
else()
  set(other_kind "\\.a$")
endif()
foreach(entry ICU_UC_LIBRARY_RELEASE ICU_I18N_LIBRARY_RELEASE ICU_DATA_LIBRARY_RELEASE
              EXPAT_LIBRARY pkgcfg_lib_RE2_re2)
  if("${${entry}}" MATCHES "${other_kind}")
    unset(${entry} CACHE)
  endif()
endforeach()
if(VELKORIN_STATIC_LIBRARIES)
  set(shared_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(EXPAT REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
if(NOT VELKORIN_STATIC_LIBRARIES)
  find_package(yaml-cpp 0.7 REQUIRED)
  return()
endif()
set(CMAKE_FIND_LIBRARY_SUFFIXES ${shared_suffixes})

# An archive brings no list of what it needs: ICU's common code needs its data, the loader and
# threads; its formatting part needs the common code.
set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES
  ICU::data Threads::Threads ${CMAKE_DL_LIBS})
set_property(TARGET ICU::i18n APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::uc)

# yaml-cpp's own package file names its shared library only.
find_library(YAML_CPP_ARCHIVE libyaml-cpp.a REQUIRED)
find_path(YAML_CPP_INCLUDE_DIR yaml-cpp/yaml.h REQUIRED)
add_library(yaml-cpp STATIC IMPORTED)
set_target_properties(yaml-cpp PROPERTIES
  IMPORTED_LOCATION ${YAML_CPP_ARCHIVE}
  INTERFACE_INCLUDE_DIRECTORIES ${YAML_CPP_INCLUDE_DIR})
