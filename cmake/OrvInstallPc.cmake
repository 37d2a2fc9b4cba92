# Run by `cmake --install`: writes orv.pc from ORV_PC_IN to ORV_PC_OUT with the prefix the
# files are being installed under, absolute and normalised.
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE ORV_PC_INSTALL_PREFIX)
string(REGEX REPLACE "(.)/+$" "\\1" ORV_PC_INSTALL_PREFIX "${ORV_PC_INSTALL_PREFIX}")
configure_file("${ORV_PC_IN}" "${ORV_PC_OUT}" @ONLY)
