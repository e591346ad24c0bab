# Threads, events and the queue of steps run on the user-interface thread.
find_package(Threads REQUIRED)
target_link_libraries(${name} PUBLIC Threads::Threads)
