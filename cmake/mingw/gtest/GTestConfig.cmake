# find_package(GTest) in the Windows build: the targets come from GoogleTest's sources, added
# by project.cmake beside this file.
set(GTest_FOUND FALSE)
if(TARGET GTest::gtest AND TARGET GTest::gtest_main)
  set(GTest_FOUND TRUE)
  set(GTEST_INCLUDE_DIRS ${GOOGLETEST_SOURCE}/googletest/include)
  set(GTEST_LIBRARIES GTest::gtest)
  set(GTEST_MAIN_LIBRARIES GTest::gtest_main)
  set(GTEST_BOTH_LIBRARIES GTest::gtest GTest::gtest_main)
endif()
