# The console and the entry display, driven through a test dialogue on pipes,
# files and pseudo-terminals.
add_executable(console_probe console_probe.cpp)
target_link_libraries(console_probe PRIVATE dircore)

directory_test(console_test console_test.cpp)
add_dependencies(console_test console_probe)
target_compile_definitions(console_test PRIVATE
  CONSOLE_PROBE_PATH="$<TARGET_FILE:console_probe>")

directory_test(entry_display_test entry_display_test.cpp)
