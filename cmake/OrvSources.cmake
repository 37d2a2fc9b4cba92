# orv_add_sources(SCALAR a.cpp ... AVX2 b_avx2.cpp ...)
# Adds a family's files to the library objects. Files listed under AVX2 are compiled with the
# AVX2/FMA flags and only where the build targets x86-64 with ORV_SIMD on; they must only be
# reached through the run-time dispatch.
function(orv_add_sources)
  cmake_parse_arguments(ARG "" "" "SCALAR;AVX2" ${ARGN})
  foreach(f IN LISTS ARG_SCALAR)
    target_sources(orv_objs PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  if(ORV_HAVE_AVX2)
    foreach(f IN LISTS ARG_AVX2)
      target_sources(orv_objs PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${f})
      set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${f}
        TARGET_DIRECTORY orv_objs PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
    endforeach()
  endif()
endfunction()
