# tc_add_gtest(NAME SOURCES src... LIBS lib...)
# One GoogleTest executable per unit under test, its cases registered with CTest. Its sources are
# compiled in batches (a unity build) in every tree: the GoogleTest, GoogleMock and JSON headers
# that each test file includes cost more to compile than most of the files themselves.
function(tc_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  include(GoogleTest)
  # Listing the cases takes about a second under the sanitizers, longer on a small machine that
  # builds the next tree meanwhile: a timeout fails the whole CTest run. Under an emulator (the
  # Windows build runs under Wine) listing starts the emulator, and its first start makes the
  # Wine prefix.
  set(discovery_timeout 60)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(discovery_timeout 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery_timeout}
    PROPERTIES ENVIRONMENT "TC_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# tc_add_benchmark(NAME SOURCES src... LIBS lib...)
function(tc_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# tc_add_tsan_test(NAME name TARGET program [ENVIRONMENT ...])
# A test of threads meeting in one instance, labelled "tsan": the ThreadSanitizer tree runs these
# alone and builds only their programs, through the target tc_tsan_tests.
function(tc_add_tsan_test)
  cmake_parse_arguments(ARG "" "NAME;TARGET" "ENVIRONMENT" ${ARGN})
  if(NOT TARGET tc_tsan_tests)
    add_custom_target(tc_tsan_tests)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_TARGET})
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS tsan)
  if(ARG_ENVIRONMENT)
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  add_dependencies(tc_tsan_tests ${ARG_TARGET})
endfunction()
