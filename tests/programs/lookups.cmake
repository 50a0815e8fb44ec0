# The programs that look entries up by last name: dirfind, diredit, dirdrop.
add_library(lookup_fixture STATIC lookup_fixture.cpp)
target_link_libraries(lookup_fixture PUBLIC test_support)

foreach(program dirfind diredit dirdrop)
  directory_test(${program}_test ${program}_test.cpp)
  target_link_libraries(${program}_test PRIVATE lookup_fixture)
  add_dependencies(${program}_test ${program})
endforeach()
