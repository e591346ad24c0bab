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
# its tests registered with CTest one by one. They run in the build folder, the folder the
# compiler ran in, so that fixtures found beside a test's own source (__FILE__) are found also
# when a compiler cache has made that path relative.
function(varnel_test name folder)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} varnel_testsupport GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    PROPERTIES ENVIRONMENT "VARNEL_TESTDATA=${VARNEL_TESTDATA};QT_QPA_PLATFORM=offscreen")
endfunction()
