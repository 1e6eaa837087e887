# doz_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [TEST_ENVIRONMENT <VAR=value>...])
# Builds every .cpp of the calling folder into one static library <name>, and every .cpp of its
# tests/ folder into one GoogleTest executable <name>_tests registered with CTest. Helper programs
# that tests spawn live in tests/helpers/, one executable per .cpp, named <name>_<file>.
function(doz_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;TEST_ENVIRONMENT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(DOZ_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_sources)
      add_executable(${name}_tests ${test_sources})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main
                            GTest::gmock Threads::Threads)
      target_compile_definitions(${name}_tests PRIVATE
        DOZ_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        DOZ_TEST_HELPER_DIR="${CMAKE_CURRENT_BINARY_DIR}")
      set(test_properties TIMEOUT 600)
      if(ARG_TEST_ENVIRONMENT)
        list(APPEND test_properties ENVIRONMENT "${ARG_TEST_ENVIRONMENT}")
      endif()
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                           PROPERTIES ${test_properties})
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
