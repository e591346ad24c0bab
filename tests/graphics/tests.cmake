# The metafile tests keep their regression renderings as PNG files, read and written through Qt.
find_package(Qt6 REQUIRED COMPONENTS Gui)
target_link_libraries(graphics_tests PRIVATE Qt6::Gui)
