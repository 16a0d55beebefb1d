# The CI run of the fuzz targets: scripts/fuzz.sh --ci builds them with
# clang in the build tree and runs each for about a minute from the
# committed corpus (about 3.5 minutes in all). Registered once, in the
# plain build (the fuzz targets carry their own sanitizers); skipped when
# clang's libFuzzer is missing.
if(NOT RECTILUX_SANITIZE)
  add_test(NAME fuzz_ci
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz.sh --ci --jobs 1 --build-dir ${CMAKE_BINARY_DIR}/fuzz)
  set_tests_properties(fuzz_ci PROPERTIES LABELS fuzz TIMEOUT 1200 SKIP_RETURN_CODE 77)
endif()
