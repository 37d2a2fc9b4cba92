# Install rules: the header, the shared library with its SONAME links, a CMake package
# (find_package(orv) -> orv::orv) and a pkg-config file. Only the shared library is installed;
# orv_internal exists for the tests and benchmarks of this tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(ORV_INSTALL "Generate the install rules" ${PROJECT_IS_TOP_LEVEL})
if(NOT ORV_INSTALL)
  return()
endif()

set(ORV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orv)
set(ORV_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS orv EXPORT orvTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/orv.h ${PROJECT_SOURCE_DIR}/include/orv.hpp
  ${PROJECT_SOURCE_DIR}/include/orv_fast_fir.hpp
  ${ORV_GENERATED_INCLUDE_DIR}/orv_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

install(EXPORT orvTargets NAMESPACE orv:: FILE orvTargets.cmake
  DESTINATION ${ORV_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/orvConfig.cmake.in
  ${PROJECT_BINARY_DIR}/orvConfig.cmake INSTALL_DESTINATION ${ORV_CMAKE_DIR})
# The C ABI only grows within a major version; SOVERSION follows the major number too.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/orvConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/orvConfig.cmake ${PROJECT_BINARY_DIR}/orvConfigVersion.cmake
  DESTINATION ${ORV_CMAKE_DIR} COMPONENT development)

# The prefix in orv.pc is found relative to the file itself, so the package stays usable when
# `cmake --install --prefix` puts it somewhere other than CMAKE_INSTALL_PREFIX.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ORV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ORV_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(ORV_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH ORV_PC_UP /orvroot/${ORV_PKGCONFIG_DIR} /orvroot)
  string(REGEX REPLACE "/$" "" ORV_PC_UP "${ORV_PC_UP}")
  set(ORV_PC_PREFIX "\${pcfiledir}/${ORV_PC_UP}")
  set(ORV_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(ORV_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/orv.pc.in ${PROJECT_BINARY_DIR}/orv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orv.pc DESTINATION ${ORV_PKGCONFIG_DIR}
  COMPONENT development)
