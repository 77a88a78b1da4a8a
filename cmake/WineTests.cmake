# Tests run under Wine in a prefix of their own inside the build tree. One
# wineserver is kept alive for the whole run (fixture "wine") so that each test
# process starts in a fraction of a second.
set(WINE_PREFIX_DIR ${CMAKE_BINARY_DIR}/wineprefix)
set(WINE_TEST_ENVIRONMENT
  "WINEPREFIX=${WINE_PREFIX_DIR}"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "WINEARCH=win64")

function(wine_test_fixtures)
  add_test(NAME wine.start
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-session.sh start)
  add_test(NAME wine.stop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-session.sh stop)
  set_tests_properties(wine.start PROPERTIES
    FIXTURES_SETUP wine ENVIRONMENT "${WINE_TEST_ENVIRONMENT}")
  set_tests_properties(wine.stop PROPERTIES
    FIXTURES_CLEANUP wine ENVIRONMENT "${WINE_TEST_ENVIRONMENT}")
endfunction()

# add_wine_test(<target>): the whole gtest executable runs as one ctest test.
function(add_wine_test target)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES
    FIXTURES_REQUIRED wine
    ENVIRONMENT "${WINE_TEST_ENVIRONMENT}"
    TIMEOUT 300)
endfunction()
