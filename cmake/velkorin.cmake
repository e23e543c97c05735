# The sanitizer build (the test configuration) links some forty large executables: with lld,
# else gold, that takes a fraction of the time of the default linker. The shipped build keeps
# the default one.
if(VELKORIN_SANITIZE)
  include(CheckLinkerFlag)
  foreach(linker lld gold)
    check_linker_flag(CXX "-fuse-ld=${linker}" VELKORIN_LINKER_${linker})
    if(VELKORIN_LINKER_${linker})
      add_link_options(-fuse-ld=${linker})
      set(VELKORIN_LINKER_OPTION -fuse-ld=${linker})
      break()
    endif()
  endforeach()
endif()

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
#   A unit-test executable is one ctest entry (each entry pays a sanitizer start-up, which costs
#   more than most test cases); an end-to-end executable (label "e2e") is one entry per test,
#   since each of its tests runs the built binary and may take seconds.
function(velkorin_test pkg)
  if(NOT VELKORIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${pkg}_test ${ARG_SOURCES})
  # The tests' own code is compiled without optimisation in the test configuration: under the
  # sanitizers that halves the compile time of a test file (most of the suite's build), while
  # the code under test keeps the configuration's flags.
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${pkg}_test PRIVATE -O0)
  endif()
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
  if("e2e" IN_LIST ARG_LABELS)
    # Every parameterised test names its cases, so the entry names need no printed values.
    gtest_discover_tests(${pkg}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
      PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${VELKORIN_TEST_HANG_LIMIT})
  else()
    list(LENGTH ARG_SOURCES source_count)
    velkorin_add_unit_test(${pkg}_test LABELS ${ARG_LABELS} COST ${source_count})
  endif()
endfunction()

# A generous limit for one ctest entry: it only keeps a hung test from holding up the suite.
set(VELKORIN_TEST_HANG_LIMIT 1200)
# The test files of a unit-test executable per ctest entry (see velkorin_add_unit_test).
set(VELKORIN_TEST_FILES_PER_SHARD 6)

# velkorin_add_unit_test(<executable> [LABELS <labels...>] [COST <n>])
#   Registers a GoogleTest executable that runs all its tests and prints only the failures and
#   the summary. COST (here the number of test files) lets a run without timings of an earlier
#   one (a fresh clone) start the long entries first. An executable of many test files runs as
#   several ctest entries, "<executable>/<i>-of-<n>", each one GoogleTest shard of its tests, so
#   the largest binary does not hold up the whole suite; a smaller one is one entry of its name.
function(velkorin_add_unit_test exe)
  cmake_parse_arguments(ARG "" "COST" "LABELS" ${ARGN})
  set(cost 1)
  if(ARG_COST)
    set(cost ${ARG_COST})
  endif()
  math(EXPR shards "(${cost} + ${VELKORIN_TEST_FILES_PER_SHARD} - 1) / ${VELKORIN_TEST_FILES_PER_SHARD}")
  set(names)
  if(shards LESS_EQUAL 1)
    add_test(NAME ${exe} COMMAND ${exe} --gtest_brief=1)
    list(APPEND names ${exe})
  else()
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      set(name ${exe}/${number}-of-${shards})
      add_test(NAME ${name} COMMAND ${exe} --gtest_brief=1)
      set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
      list(APPEND names ${name})
    endforeach()
    math(EXPR cost "(${cost} + ${shards} - 1) / ${shards}")
  endif()
  set_tests_properties(${names} PROPERTIES TIMEOUT ${VELKORIN_TEST_HANG_LIMIT} COST ${cost})
  if(ARG_LABELS)
    set_tests_properties(${names} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
