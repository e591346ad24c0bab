# varnel_library(NAME FOLDERS dir... [DEPENDS lib...]): a static library made of every .cpp
# directly in the given folders, so that a new source file needs no edit of a build script.
# A folder may hold a dependencies.cmake that adds what its sources need (it sees ${name}).
function(varnel_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPENDS" ${ARGN})
  set(sources "")
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    set(sources "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  foreach(folder IN LISTS ARG_FOLDERS)
    if(EXISTS "${CMAKE_SOURCE_DIR}/${folder}/dependencies.cmake")
      include("${CMAKE_SOURCE_DIR}/${folder}/dependencies.cmake")
    endif()
  endforeach()
endfunction()

# varnel_test(NAME FOLDER [LIBRARIES...]): one GoogleTest executable of every .cpp in FOLDER,
# its tests registered with CTest one by one. The test images' folder is compiled into the test
# support, so that a VARNEL_TESTDATA in the environment still overrides it under CTest.
function(varnel_test name folder)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} varnel_testsupport GTest::gtest GTest::gtest_main)
  # The runs of the tests read pictures through the build's decoding helper.
  target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/DecodeHelperForTests.cpp")
  target_compile_definitions(${name} PRIVATE VARNEL_DECODE_HELPER_PATH="$<TARGET_FILE:varnel-decode>")
  add_dependencies(${name} varnel-decode)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
