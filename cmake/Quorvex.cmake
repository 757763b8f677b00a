# The standard headers most of the libraries' sources include, parsed once
# into a precompiled header that every library reuses: parsing them was
# most of the time each source took to compile.
add_library(qv_product_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
target_precompile_headers(qv_product_pch PRIVATE <string> <vector> <algorithm> <map> <set> <unordered_map>
  <memory> <functional> <atomic> <mutex> <cstring> <cstdlib> <cstdint> <cstdio> <cmath> <cerrno> <climits>)

# qv_folder_library(<target> [LIBS ...] [APART <files>...]): a static library
# made of every source file in the calling folder. The sources compile in
# groups of eight, each group as one file: most of a source's compile time
# went to the same standard templates, instantiated and optimized again in
# every file. The files named after APART compile alone: they keep private
# names that another file of the folder also uses, or define functions that
# some tests replace with their own.
function(qv_folder_library target)
  cmake_parse_arguments(A "" "" "LIBS;APART" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${srcs})
  target_precompile_headers(${target} REUSE_FROM qv_product_pch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  foreach(f ${A_APART})
    set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${A_LIBS} Threads::Threads ${CMAKE_DL_LIBS})
  set_target_properties(${target} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
endfunction()
