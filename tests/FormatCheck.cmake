# Every C++ source of the tree follows .clang-format (run by ctest with
# -DSOURCE_DIR=... -DCLANG_FORMAT=...).
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
list(FILTER sources EXCLUDE REGEX "^(build[^/]*|\\.cache)/")
list(TRANSFORM sources PREPEND ${SOURCE_DIR}/)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
  RESULT_VARIABLE result ERROR_VARIABLE complaints)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${complaints}\nThese lines do not follow .clang-format: "
                      "git clang-format (or clang-format -i on the files) applies it.")
endif()
