# velkorin_library(<package> SOURCES <files...> [DEPS <targets...>])
#   One static library per package: target velkorin_<package>, alias velkorin::<package>.
#   Includes are rooted at src/. DEPS are public: a package's users see what it builds on.
function(velkorin_library pkg)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(velkorin_${pkg} STATIC ${ARG_SOURCES})
  add_library(velkorin::${pkg} ALIAS velkorin_${pkg})
  target_include_directories(velkorin_${pkg} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velkorin_${pkg} PUBLIC ${ARG_DEPS})
endfunction()

# velkorin_test(<package> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>])
#   One test executable per package, <package>_test, linked with the package's library.
function(velkorin_test pkg)
  if(NOT VELKORIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${pkg}_test ${ARG_SOURCES})
  # Every test may use the shared helpers (temporary folders, files, environment, warnings).
  set(libs GTest::gmock_main GTest::gmock GTest::gtest Threads::Threads velkorin::test_support
      ${ARG_DEPS})
  if(TARGET velkorin_${pkg})
    list(PREPEND libs velkorin_${pkg})
  endif()
  target_link_libraries(${pkg}_test PRIVATE ${libs})
  target_include_directories(${pkg}_test PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${pkg}_test PRIVATE
    VELKORIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELKORIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props "")
  if(ARG_LABELS)
    set(props PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${pkg}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${props})
endfunction()
