# Qt Test tests of the desktop program's windows, on the offscreen platform.
if(TARGET varnel_gui)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  file(GLOB varnel_app_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
  add_executable(app_tests ${varnel_app_test_sources})
  set_target_properties(app_tests PROPERTIES AUTOMOC ON AUTOGEN_ORIGIN_DEPENDS OFF)
  target_link_libraries(app_tests PRIVATE varnel_gui Qt6::Test)
  # The shared test fixtures (such as the gated test format) live under tests/support.
  target_include_directories(app_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  add_test(NAME app_tests COMMAND app_tests)
  set_tests_properties(app_tests PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VARNEL_TESTDATA=${VARNEL_TESTDATA}"
    TIMEOUT 300)

  # Takes screenshots of every window under a real X server (xvfb-run); not a test.
  add_executable(varnel-screenshots "${CMAKE_CURRENT_LIST_DIR}/screenshots/Screenshots.cpp")
  target_link_libraries(varnel-screenshots PRIVATE varnel_gui Qt6::Test)
endif()
