# Every option of the build, in one place (cmake -DNAME=VALUE; the presets in
# CMakePresets.json set some of them).

option(BRELK_WERROR "Treat warnings as errors" OFF)
option(BRELK_M32 "Build the historical 32-bit contract (-m32)" OFF)
option(BRELK_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
option(BRELK_FUZZ "Build the fuzz targets with libFuzzer (clang)" OFF)
set(BRELK_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest in the fuzz build")
# Debian's sources, so the 32-bit build gets a 32-bit copy.
set(BRELK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
# Windows builds only: the simulator is a Linux program.
set(BRELK_HOST_SIM "" CACHE FILEPATH
    "Linux anynet-sim for the Windows end-to-end test (empty: build one)")
