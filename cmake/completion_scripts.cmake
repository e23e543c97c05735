# Writes the bash, zsh and fish completion scripts of PROGRAM into OUT_DIR, as the program's own
# `completion` command prints them (run after each link of the program, so they always match it).
set(ENV{LC_ALL} C)
file(MAKE_DIRECTORY "${OUT_DIR}")
foreach(shell_and_file IN ITEMS "bash|velkorin" "zsh|_velkorin" "fish|velkorin.fish")
  string(REPLACE "|" ";" parts "${shell_and_file}")
  list(GET parts 0 shell)
  list(GET parts 1 file)
  execute_process(COMMAND "${PROGRAM}" completion ${shell}
    OUTPUT_FILE "${OUT_DIR}/${file}.new" RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    file(REMOVE "${OUT_DIR}/${file}.new")
    message(FATAL_ERROR "${PROGRAM} completion ${shell} failed (${status}): ${errors}")
  endif()
  file(RENAME "${OUT_DIR}/${file}.new" "${OUT_DIR}/${file}")
endforeach()
