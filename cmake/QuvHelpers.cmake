# quv_add_gtest(NAME SOURCES ... LIBS ... [QT])
# One GoogleTest program; each test case becomes one ctest entry.
# QT: the program gets a main() that creates an offscreen QApplication.
function(quv_add_gtest name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock quv_testsupport)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE quv_testsupport_qt)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    QUV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUV_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    QUV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
