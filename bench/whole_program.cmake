# The whole-program benchmark (bench/whole_program): its driver, and the connect() shim
# that lets clients without a connect-to option reach the TLS nginx under https://localhost/.
# Included from bench/CMakeLists.txt, so built in release builds only.
add_executable(zelvo_bench_whole_program whole_program.cpp delay_relay.cpp)
target_link_libraries(zelvo_bench_whole_program PRIVATE zelvo_bench_support Threads::Threads)

add_library(zelvo_bench_connect MODULE whole_program_connect.c)
target_link_libraries(zelvo_bench_connect PRIVATE ${CMAKE_DL_LIBS})
# The slow-disk table's shim: each large write to a file is held a while.
add_library(zelvo_bench_slow_write MODULE whole_program_slow_write.c)
target_link_libraries(zelvo_bench_slow_write PRIVATE ${CMAKE_DL_LIBS})

# The window's row: the main window doing the same run offscreen.
if(TARGET zelvo_shell)
    add_executable(zelvo_bench_window_run window_run.cpp)
    target_link_libraries(zelvo_bench_window_run PRIVATE zelvo_shell zelvo_cli_core)
endif()
