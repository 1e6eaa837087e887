# doz_compile_in_batches(<target> <sources variable>)
# With DOZ_UNITY, replaces the list of a target's sources by batches of DOZ_UNITY_BATCH sources,
# each a generated file in the build folder that includes its sources by their path from the
# project's root (so that a clone in another folder compiles the same text and reuses the compiler
# cache); the sources themselves stay in the list as headers of the target. Names a source keeps
# to itself (an anonymous namespace, `static`) share the batch with its neighbours' (docs/ci.md).
function(doz_compile_in_batches target sources_var)
  if(NOT DOZ_UNITY)
    return()
  endif()
  set(sources ${${sources_var}})
  list(SORT sources)
  list(LENGTH sources total)
  set(batches)
  set(content "")
  set(count 0)
  set(done 0)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR done "${done} + 1")
    if(count EQUAL DOZ_UNITY_BATCH OR done EQUAL total)
      list(LENGTH batches number)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}_${number}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "// generated: sources compiled together\n${content}")
      list(APPEND batches ${batch})
      set(content "")
      set(count 0)
    endif()
  endforeach()
  set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
  set(${sources_var} ${batches} ${sources} PARENT_SCOPE)
endfunction()

# doz_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [TEST_ENVIRONMENT <VAR=value>...]
#             [TEST_CRASH <regex>] [PARTS <subfolders>...])
# Builds every .cpp of the calling folder (and of the PARTS subfolders named, each holding one part
# of the library that the rest of it uses) into one static library <name>, and every .cpp of its
# tests/ folder into one GoogleTest executable <name>_tests registered with CTest, both compiled
# in batches (doz_compile_in_batches). Helper programs that tests spawn live in tests/helpers/,
# one executable per .cpp, named <name>_<file>. TEST_CRASH names the test program's crash matrices
# (doz_test_groups' CRASH).
function(doz_library name)
  cmake_parse_arguments(ARG "" "TEST_CRASH" "DEPS;TEST_DEPS;TEST_ENVIRONMENT;PARTS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(part ${ARG_PARTS})
    file(GLOB part_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${part}/*.cpp)
    list(APPEND sources ${part_sources})
  endforeach()
  doz_compile_in_batches(${name} sources)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(DOZ_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_sources)
      doz_compile_in_batches(${name}_tests test_sources)
      add_executable(${name}_tests ${test_sources})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main
                            GTest::gmock Threads::Threads)
      target_compile_definitions(${name}_tests PRIVATE
        DOZ_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        DOZ_TEST_HELPER_DIR="${CMAKE_CURRENT_BINARY_DIR}")
      doz_test_groups(${name}_tests TIMEOUT 600 ENVIRONMENT ${ARG_TEST_ENVIRONMENT}
                      ENVIRONMENT_MODIFICATION ${DOZ_TEST_ENVIRONMENT_MODIFICATION}
                      CRASH "${ARG_TEST_CRASH}")
    endif()
    file(GLOB helper_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers/*.cpp)
    foreach(helper ${helper_sources})
      get_filename_component(helper_name ${helper} NAME_WE)
      add_executable(${name}_${helper_name} ${helper})
      target_link_libraries(${name}_${helper_name} PRIVATE ${name} ${ARG_TEST_DEPS} Threads::Threads)
      if(TARGET ${name}_tests)
        add_dependencies(${name}_tests ${name}_${helper_name})
      endif()
    endforeach()
  endif()
endfunction()
