# Windows tests (included from tests/CMakeLists.txt): the Windows Sockets
# platform on its own, the DLLs' tables, and brelk.dll end to end against the
# Linux simulator. The programs run under Wine, in one session per build
# folder that a CTest fixture starts and stops (windows/wine.sh).
set(wine_sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine.sh)

add_executable(winsock_test windows/winsock_test.cpp)
target_link_libraries(winsock_test PRIVATE brelk_test_support GTest::gtest_main)
add_test(NAME winsock_test COMMAND winsock_test)

# The DLLs' export and import tables.
find_program(BRELK_OBJDUMP NAMES ${BRELK_MINGW_TRIPLE}-objdump objdump)
add_test(NAME check_dll COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_dll.sh ${BRELK_OBJDUMP}
                                $<TARGET_FILE:brelk_driver> $<TARGET_FILE:marvek>)

# ---- end to end: a Windows host program, brelk.dll, the Linux simulator
add_executable(e2e_test windows/e2e_test.cpp)
target_include_directories(e2e_test PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(e2e_test PRIVATE GTest::gtest ws2_32)
add_dependencies(e2e_test brelk_driver marvek)

# The simulator is a Linux program: the one given (BRELK_HOST_SIM), or built
# here with the build machine's compiler.
if(BRELK_HOST_SIM)
  set(host_sim ${BRELK_HOST_SIM})
else()
  include(ExternalProject)
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(host_sim_build $(MAKE) anynet-sim)  # shares make's jobs
  else()
    set(host_sim_build ${CMAKE_COMMAND} --build <BINARY_DIR> --target anynet-sim)
  endif()
  ExternalProject_Add(host_sim
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/host-sim
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELK_WERROR=${BRELK_WERROR}
    BUILD_COMMAND ${host_sim_build}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  add_dependencies(e2e_test host_sim)
  set(host_sim ${CMAKE_BINARY_DIR}/host-sim/bin/anynet-sim)
endif()
add_test(NAME e2e_test
         COMMAND sh ${wine_sh} e2e ${CMAKE_BINARY_DIR} ${host_sim}
                 ${CMAKE_CURRENT_SOURCE_DIR}/windows/e2e.conf $<TARGET_FILE:e2e_test>
                 $<TARGET_FILE_DIR:brelk_driver>)

# ---- brelk.exe: the host tool as an engineer runs it on Windows, its driver
# log read back from marvek.dll
add_test(NAME brelk_exe_info COMMAND brelk_cli info)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(private_size 2780)
else()
  set(private_size 2636)
endif()
set_tests_properties(brelk_exe_info PROPERTIES
                     PASS_REGULAR_EXPRESSION "private block: ${private_size} bytes")
add_test(NAME brelk_exe_read
         COMMAND sh ${wine_sh} e2e ${CMAKE_BINARY_DIR} ${host_sim}
                 ${CMAKE_CURRENT_SOURCE_DIR}/windows/e2e.conf $<TARGET_FILE:brelk_cli>
                 read 1F001005D00100 --count 2 --json --dir ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set_tests_properties(brelk_exe_read PROPERTIES PASS_REGULAR_EXPRESSION
  "\\{\"text\":\"1F001005D00100\",\"result\":0,\"values\":\\[0,0\\]\\}")
add_test(NAME brelk_exe_refused
         COMMAND sh ${wine_sh} e2e ${CMAKE_BINARY_DIR} ${host_sim}
                 ${CMAKE_CURRENT_SOURCE_DIR}/windows/e2e.conf $<TARGET_FILE:brelk_cli>
                 --quiet read 6F001005D00100 --dir ${CMAKE_CURRENT_SOURCE_DIR}/windows)
# Nothing listens on 127.0.0.6: the refusal with its Windows number.
set_tests_properties(brelk_exe_refused PROPERTIES PASS_REGULAR_EXPRESSION
  "read failed \\(2\\).*Socket was not connected, iRC=10061")
# The driver's log comes through marvek.dll's file, each line stamped when it
# was logged: the late network answer is the network stage's time, not the
# connect's. Network from 299 ms: the stamps count Wine's performance counter,
# which may run on CLOCK_MONOTONIC_RAW while the simulator's 300 ms run on
# CLOCK_MONOTONIC, and NTP may slew the two apart by 0.05 % (0.15 ms here).
add_test(NAME brelk_exe_probe
         COMMAND sh ${wine_sh} e2e ${CMAKE_BINARY_DIR} ${host_sim}
                 ${CMAKE_CURRENT_SOURCE_DIR}/windows/probe.conf $<TARGET_FILE:brelk_cli>
                 probe 1F001005 --dir ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set_tests_properties(brelk_exe_probe PROPERTIES PASS_REGULAR_EXPRESSION
  "station 1  ok +127\\.0\\.0\\.2  lookup [0-9.]+ ms  connect [0-2]?[0-9]?[0-9]\\.[0-9] ms  network (299|[3-9][0-9][0-9])\\.[0-9] ms")
# One simulator at a time holds the gateway port of the session.
set_tests_properties(e2e_test brelk_exe_read brelk_exe_refused brelk_exe_probe PROPERTIES
                     RESOURCE_LOCK gateway_port)

# ---- the ZIP a Windows host gets
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME zip_package
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_zip.sh ${CMAKE_BINARY_DIR}
                   ${PROJECT_VERSION} ${CMAKE_SIZEOF_VOID_P} ${Python3_EXECUTABLE} ${BRELK_OBJDUMP})
endif()

# ---- the Wine session
math(EXPR bits "${CMAKE_SIZEOF_VOID_P} * 8")
add_test(NAME wine_start COMMAND sh ${wine_sh} start ${CMAKE_BINARY_DIR} ${bits})
add_test(NAME wine_stop COMMAND sh ${wine_sh} stop ${CMAKE_BINARY_DIR})
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 1500)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)

# Every program under Wine needs the session; 77: this machine cannot run it.
get_property(windows_tests DIRECTORY PROPERTY TESTS)
foreach(test ${windows_tests})
  if(NOT test MATCHES "^(wine_start|wine_stop|check_dll|zip_package)$")
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77)
  endif()
endforeach()
