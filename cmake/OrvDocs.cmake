# The API reference of the public headers (Doxygen), as the target orv_docs, when doxygen is
# found; warnings fail the target. Not part of `all`.
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(ORV_DOCS_OUT ${PROJECT_BINARY_DIR}/docs/api)
  configure_file(${PROJECT_SOURCE_DIR}/docs/api/Doxyfile.in ${ORV_DOCS_OUT}/Doxyfile @ONLY)
  add_custom_target(orv_docs
    COMMAND ${DOXYGEN_EXECUTABLE} ${ORV_DOCS_OUT}/Doxyfile
    WORKING_DIRECTORY ${ORV_DOCS_OUT}
    COMMENT "API reference into ${ORV_DOCS_OUT}/html"
    VERBATIM)
endif()
