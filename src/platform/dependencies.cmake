# Threads, events and the queue of steps run on the user-interface thread.
find_package(Threads REQUIRED)
target_link_libraries(${name} PUBLIC Threads::Threads)
# Shared modules opened at run time (the metafile player of the command line).
target_link_libraries(${name} PUBLIC ${CMAKE_DL_LIBS})
