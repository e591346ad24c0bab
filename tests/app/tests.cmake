# Qt Test tests of the desktop program's windows, on the offscreen platform.
if(TARGET varnel_gui)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  file(GLOB varnel_app_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
  add_executable(app_tests ${varnel_app_test_sources})
  set_target_properties(app_tests PROPERTIES AUTOMOC ON AUTOGEN_ORIGIN_DEPENDS OFF)
  target_link_libraries(app_tests PRIVATE varnel_gui varnel_cli varnel_tinyformat Qt6::Test)
  # The header-only helpers of tests/support (the tiny BMP file, the gated test format).
  target_include_directories(app_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  # Only the one file that names the test images' folder depends on where it is.
  set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/TestData.cpp" PROPERTIES
    COMPILE_DEFINITIONS "VARNEL_DEFAULT_TESTDATA=\"${VARNEL_TESTDATA}\"")
  add_test(NAME app_tests COMMAND app_tests)
  set_tests_properties(app_tests PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 300)

  # Takes screenshots of every window under a real X server (xvfb-run); not a test.
  add_executable(varnel-screenshots "${CMAKE_CURRENT_LIST_DIR}/screenshots/Screenshots.cpp")
  target_link_libraries(varnel-screenshots PRIVATE varnel_gui Qt6::Test)
  target_compile_definitions(varnel-screenshots PRIVATE VARNEL_DEFAULT_TESTDATA="${VARNEL_TESTDATA}")
endif()
