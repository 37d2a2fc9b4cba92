# Install rules: the header, the shared library with its SONAME links, a CMake package
# (find_package(orv) -> orv::orv) and a pkg-config file. Only the shared library is installed;
# orv_internal exists for the tests and benchmarks of this tree. As a subproject, only a shared
# orv is installed, with the host's programs, unless the host turns ORV_INSTALL on.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(ORV_INSTALL
  "Install the headers, the CMake package and the pkg-config file with the library"
  ${PROJECT_IS_TOP_LEVEL})
if(NOT ORV_INSTALL)
  # A host that embeds a shared orv installs the library with its own programs (a static orv
  # is inside them already); the development files are for hosts that turn ORV_INSTALL on.
  get_target_property(orv_type orv TYPE)
  if(orv_type STREQUAL "SHARED_LIBRARY")
    install(TARGETS orv
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endif()
  return()
endif()

set(ORV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orv)
set(ORV_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS orv EXPORT orvTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/orv.h ${PROJECT_SOURCE_DIR}/include/orv.hpp
  ${PROJECT_SOURCE_DIR}/include/orv_checks.hpp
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

# orv.pc names the prefix the files are actually installed under: it is written at install
# time, so that `cmake --install --prefix` elsewhere than CMAKE_INSTALL_PREFIX gives a usable
# file, with plain absolute paths (-I/opt/orv/include) that compilers and tools print as they are.
# DESTDIR staging keeps the final prefix, as distribution packages need.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ORV_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(ORV_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ORV_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(ORV_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(ORV_PC_PREFIX "@ORV_PC_INSTALL_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/orv.pc.in ${PROJECT_BINARY_DIR}/orv.pc.in @ONLY)
install(CODE "set(ORV_PC_IN \"${PROJECT_BINARY_DIR}/orv.pc.in\")
  set(ORV_PC_OUT \"${PROJECT_BINARY_DIR}/orv.pc\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/OrvInstallPc.cmake\")" COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/orv.pc DESTINATION ${ORV_PKGCONFIG_DIR}
  COMPONENT development)
