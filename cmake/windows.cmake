# flashbox.exe: what the Windows build makes, installs and tests.
include(GNUInstallDirs)
install(TARGETS flashbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY openocd/ DESTINATION ${CMAKE_INSTALL_DATADIR}/flashbox/openocd FILES_MATCHING PATTERN "*.cfg")
