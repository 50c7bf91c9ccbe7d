# vl_object_library(NAME DIR): one object library over every source below DIR,
# except the test interfaces (test_interface.cpp), which only the library built
# for the tests takes (src/CMakeLists.txt).
# New files are picked up at the next configure (CONFIGURE_DEPENDS), so adding a
# file to a folder needs no edit here. A folder without sources makes no library.
function(vl_object_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/test_interface\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  add_library(${name} OBJECT ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE VL_BUILDING_LIBRARY=1)
  set_property(GLOBAL APPEND PROPERTY VL_OBJECT_LIBRARIES ${name})
endfunction()

# vl_test_suite(NAME DIR LABEL): one GoogleTest executable over every source in
# DIR, registered with CTest under LABEL: one CTest test per GoogleTest test, or
# with VL_TEST_SHARDS above 1 (and a label other than conformance, whose tests
# are picked by name) that many CTest tests NAME/shard_I_of_N, each running one
# part of the executable's tests (GoogleTest's sharding) in one process. The
# sanitizer builds take the shards: there a process costs a fifth of a second
# to start, more than most tests take.
set(VL_TEST_SHARDS 0 CACHE STRING "Run each test suite as this many CTest tests (0: one per test)")
function(vl_test_suite name dir label)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE vl_hb_dec_avc_testing vl_test_support GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  # Test names are the suites' own (parameterised tests name their cases), not
  # the printed parameter values.
  if(VL_TEST_SHARDS GREATER 1 AND NOT label STREQUAL "conformance")
    math(EXPR last "${VL_TEST_SHARDS} - 1")
    foreach(i RANGE ${last})
      set(test ${name}/shard_${i}_of_${VL_TEST_SHARDS})
      add_test(NAME ${test} COMMAND ${name})
      set_tests_properties(${test} PROPERTIES LABELS ${label} TIMEOUT 1500
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${VL_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
    return()
  endif()
  gtest_discover_tests(${name} NO_PRETTY_VALUES NO_PRETTY_TYPES PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()
