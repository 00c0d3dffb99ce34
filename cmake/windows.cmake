# flashbox.exe: what the Windows build makes, installs and tests.
include(GNUInstallDirs)
install(TARGETS flashbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY openocd/ DESTINATION ${CMAKE_INSTALL_DATADIR}/flashbox/openocd FILES_MATCHING PATTERN "*.cfg")

# flashbox.exe run under wine (CMAKE_CROSSCOMPILING_EMULATOR, from the
# toolchain file) as a script runs it, over pipes; remote: and openocd: use
# receiver-sim from the native build in FLASHBOX_NATIVE_BUILD (the Linux
# build beside this one) and the native OpenOCD. The wine server must be
# running before CTest starts (.ci/run, README): one started by the first
# test would hold that test's output pipe open.
set(FLASHBOX_NATIVE_BUILD "${CMAKE_SOURCE_DIR}/build" CACHE PATH "A native build of flashbox (for receiver-sim)")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  enable_testing()
  foreach(check sim_info sim_round_trip sim_output_kept_on_failure sim_file_in_use svf_job_matches_native cables_this_build_lacks
                remote_round_trip remote_server_gone openocd_round_trip)
    add_test(NAME exe_${check}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/exe_checks.sh ${check} $<TARGET_FILE:flashbox>
                     ${CMAKE_CROSSCOMPILING_EMULATOR} ${FLASHBOX_NATIVE_BUILD} ${CMAKE_SOURCE_DIR})
    set_tests_properties(exe_${check} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
  endforeach()
endif()

# The GoogleTest suite's tests that need no POSIX process, terminal or
# socket, cross-built (GoogleTest from Debian's sources, /usr/src/googletest)
# and run under wine one test at a time. The others (pseudo-terminals, fork,
# receiver-sim and OpenOCD as processes) stay in the Linux suite; the checks
# above cover flashbox.exe as a process.
option(FLASHBOX_TESTS "Build the test suite" ON)
set(FLASHBOX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(FLASHBOX_TESTS AND CMAKE_CROSSCOMPILING_EMULATOR AND EXISTS ${FLASHBOX_GTEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${FLASHBOX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(windows_test_names
    bscan_commands bscan_sim bscan_scan cable_line cable_numbers cable_tap cfi_geometry cable_tck
    console_input console_menu direct_flash_commands flash_part job_progress layer_includes
    number_rule pipelined_read progress_line scan_level sim_cable sim_extest sim_flash
    sim_intel_flash sim_parts sim_write_buffer sim_tap tcp_port vcd_trace virtual_keys host_files)
  set(windows_test_sources)
  foreach(name ${windows_test_names})
    list(APPEND windows_test_sources ${CMAKE_SOURCE_DIR}/tests/${name}_test.cpp)
  endforeach()
  foreach(helper bus_trace golden_trace sim_fixture svf_player test_support untouched_flash vcd_bus vcd_reader
                 support/count_of support/file_text support/flash_file support/folder_entries support/lines_of
                 support/recording_port support/scan_bits support/scripted_console support/wait_until)
    list(APPEND windows_test_sources ${CMAKE_SOURCE_DIR}/tests/${helper}.cpp)
  endforeach()
  add_executable(flashbox_tests ${windows_test_sources})
  target_link_libraries(flashbox_tests PRIVATE flashbox_core gtest gmock gtest_main)
  target_compile_definitions(flashbox_tests PRIVATE
    FLASHBOX_BINARY="$<TARGET_FILE:flashbox>"
    RECEIVER_SIM_BINARY=""
    # wine shows this machine's root as drive Z:.
    FLASHBOX_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}"
    FLASHBOX_CMAKE_COMMAND="${CMAKE_COMMAND}"
    FLASHBOX_CXX_COMPILER="${CMAKE_CXX_COMPILER}")
  include(GoogleTest)
  gtest_discover_tests(flashbox_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endif()
