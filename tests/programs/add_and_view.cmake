directory_test(diradd_test diradd_test.cpp)
add_dependencies(diradd_test diradd)
directory_test(dirview_test dirview_test.cpp)
add_dependencies(dirview_test dirview)
