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

# varnel_format_module(NAME FOLDER dir [DEPENDS lib...]): a format read and written through a
# system library, built in two parts so that no program's start-up loads that library.
#   NAME          the descriptor (the folder's *Format.cpp): names, options, signature; linked
#                 into every program, it finds the codec on the first read or write.
#   NAME_codec    every other source of the folder, with what the folder's dependencies.cmake
#                 adds (it sees ${name} as this target): the reader, the writer, the entry point
#                 (image/FormatModule.h).
#   NAME_module   the codec as a module, <folder>-codec.so, beside the command-line program in the
#                 build tree and in lib/varnel once installed; varnel-cli opens it on first use.
# Programs that load large libraries anyway (the desktop program, the tests, the fuzz targets)
# link the codecs in through varnel_format_codecs instead.
function(varnel_format_module name)
  cmake_parse_arguments(ARG "" "FOLDER" "DEPENDS" ${ARGN})
  get_filename_component(short "${ARG_FOLDER}" NAME)
  file(GLOB descriptor CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/*Format.cpp")
  file(GLOB codec CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/*.cpp")
  list(REMOVE_ITEM codec ${descriptor})

  add_library(${name} STATIC ${descriptor})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})

  add_library(${name}_codec OBJECT ${codec})
  # Only the entry point leaves the module.
  set_target_properties(${name}_codec PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                                 VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name}_codec PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name}_codec PUBLIC ${ARG_DEPENDS})
  if(EXISTS "${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/dependencies.cmake")
    set(descriptor_name ${name})
    set(name ${name}_codec)
    include("${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/dependencies.cmake")
    set(name ${descriptor_name})
  endif()
  get_target_property(codec_libraries ${name}_codec INTERFACE_LINK_LIBRARIES)

  # Linked in: the objects on the link line of every program that links varnel_format_codecs,
  # so that the entry point is there although nothing names it.
  target_link_libraries(varnel_format_codecs INTERFACE $<TARGET_OBJECTS:${name}_codec> ${codec_libraries})

  add_library(${name}_module MODULE $<TARGET_OBJECTS:${name}_codec>)
  set_target_properties(${name}_module PROPERTIES PREFIX "" OUTPUT_NAME ${short}-codec
                        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/src/cli")
  # The image classes' code the codec calls is copied in from the static libraries and stays
  # private to the module.
  target_link_libraries(${name}_module PRIVATE ${codec_libraries})
  target_link_options(${name}_module PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:--no-undefined")
  install(TARGETS ${name}_module LIBRARY DESTINATION lib/varnel)
  set_property(GLOBAL APPEND PROPERTY VARNEL_FORMAT_MODULES ${name}_module)
endfunction()
