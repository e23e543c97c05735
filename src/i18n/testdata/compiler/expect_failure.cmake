# Runs the catalog compiler on every catalog of CATALOG_DIR and passes only when it fails with
# a message naming EXPECT_FILE and EXPECT_CAUSE, without writing OUT. FLAGS, when given, go
# before the output file.
file(GLOB catalogs ${CATALOG_DIR}/*.json)
file(REMOVE ${OUT})
execute_process(COMMAND ${COMPILER} ${FLAGS} ${OUT} ${catalogs}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the compiler accepted ${CATALOG_DIR}")
endif()
string(FIND "${err}" "${EXPECT_FILE}" at_file)
string(FIND "${err}" "${EXPECT_CAUSE}" at_cause)
if(at_file EQUAL -1 OR at_cause EQUAL -1)
  message(FATAL_ERROR "expected ${EXPECT_FILE} and \"${EXPECT_CAUSE}\" in:\n${err}")
endif()
if(EXISTS ${OUT})
  message(FATAL_ERROR "the compiler wrote ${OUT} although it failed")
endif()
