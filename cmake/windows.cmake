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
  foreach(check sim_info sim_round_trip sim_output_kept_on_failure cables_this_build_lacks
                remote_round_trip remote_server_gone openocd_round_trip)
    add_test(NAME exe_${check}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/exe_checks.sh ${check} $<TARGET_FILE:flashbox>
                     ${CMAKE_CROSSCOMPILING_EMULATOR} ${FLASHBOX_NATIVE_BUILD} ${CMAKE_SOURCE_DIR})
    set_tests_properties(exe_${check} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
  endforeach()
endif()
