# doz_test_groups(<target> [TIMEOUT <seconds>] [LABELS <labels>...] [ENVIRONMENT <VAR=value>...]
#                 [ENVIRONMENT_MODIFICATION <op>...] [CRASH <regex>])
# Registers the GoogleTest tests of <target> with CTest a group at a time: whole suites of the
# program gather in one entry (one process) while their tests number at most DOZ_TEST_GROUP_SIZE, a
# larger suite is cut into entries of that many, and the parts of a long test split to run side by
# side (instantiated under the prefix "Part/") stay one entry each. A sanitized test program spends
# about a third of a second starting and ending, as much as most tests themselves, so one process
# per test doubled the suite's time (docs/ci.md). The groups are found when ctest starts, from the
# program's --gtest_list_tests, and kept until the program is built again. An entry is named after
# its first and last suite ("BTree..BaseTableFullText", "Suite#2" for a suite's second cut).
# CRASH names the entries (by a regex on their names) that are crash, kill and power-cut
# matrices: they get the label "crash" (with LABELS, besides those), which `dev.sh test` runs in
# an optimised build of the program without the sanitizers (docs/ci.md).
set(DOZ_TEST_GROUP_SIZE 32 CACHE STRING "At most this many tests share a ctest entry")
set(DOZ_TEST_GROUPS_WRITER ${CMAKE_CURRENT_LIST_DIR}/DozTestGroupsWrite.cmake)

function(doz_test_groups target)
  cmake_parse_arguments(ARG "" "TIMEOUT;CRASH" "LABELS;ENVIRONMENT;ENVIRONMENT_MODIFICATION" ${ARGN})
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(properties "")
  if(ARG_TIMEOUT)
    string(APPEND properties " TIMEOUT ${ARG_TIMEOUT}")
  endif()
  foreach(property ENVIRONMENT ENVIRONMENT_MODIFICATION)
    if(ARG_${property})
      string(APPEND properties " ${property} [==[${ARG_${property}}]==]")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${base}_groups_include.cmake CONTENT
"set(executable [==[$<TARGET_FILE:${target}>]==])
set(groups_file [==[${base}_groups.cmake]==])
if(EXISTS \"\${executable}\")
  if(NOT EXISTS \"\${groups_file}\" OR NOT \"\${groups_file}\" IS_NEWER_THAN \"\${executable}\"
     OR NOT \"\${groups_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\"
     OR NOT \"\${groups_file}\" IS_NEWER_THAN [==[${DOZ_TEST_GROUPS_WRITER}]==])
    include([==[${DOZ_TEST_GROUPS_WRITER}]==])
    doz_write_test_groups(\"\${executable}\" [==[${CMAKE_CURRENT_BINARY_DIR}]==] \"\${groups_file}\"
                          ${DOZ_TEST_GROUP_SIZE} [===[${properties}]===] [===[${ARG_LABELS}]===]
                          [===[${ARG_CRASH}]===])
  endif()
  include(\"\${groups_file}\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_groups_include.cmake)
endfunction()
