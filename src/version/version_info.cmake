# Writes the build's identity into OUT at build time: VERSION as given, the short commit of
# SOURCE_DIR when it is the top of a git checkout, and the UTC build time (SOURCE_DATE_EPOCH,
# when set, fixes it for reproducible builds). The file is rewritten only when a value changed.
set(commit "none")
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE top_rc ERROR_QUIET)
  get_filename_component(top "${top}" REALPATH)
  get_filename_component(source "${SOURCE_DIR}" REALPATH)
  if(top_rc EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short HEAD
      OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE head_rc ERROR_QUIET)
    if(head_rc EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
      set(commit "${head}")
    endif()
  endif()
endif()

string(TIMESTAMP date "%Y-%m-%dT%H:%M:%SZ" UTC)
if(date STREQUAL "")
  set(date "unknown")
endif()

set(content "// Generated at build time by version_info.cmake.
#include \"version/version.h\"

namespace velkorin::version {

const std::string_view Version = \"${VERSION}\";
const std::string_view Commit = \"${commit}\";
const std::string_view Date = \"${date}\";

}  // namespace velkorin::version
")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
