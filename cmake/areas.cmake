find_package(Threads REQUIRED)

# One library per area of the tree; its sources are every .cpp/.h under the listed folders; PCH names the
# set of precompiled headers it uses (cmake/build_speed.cmake). DEPS are part of its interface;
# PRIVATE_DEPS are static libraries it takes in whole, which its users must not link a second time.
function(tarvesk_area name)
  cmake_parse_arguments(AREA "" "PCH" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS AREA_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} ${TARVESK_LIBRARY_KIND} ${sources} "${CMAKE_SOURCE_DIR}/cmake/area_anchor.cpp")
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${name} PUBLIC ${AREA_DEPS} PRIVATE ${AREA_PRIVATE_DEPS})
  target_compile_options(${name} PRIVATE ${TARVESK_WARNINGS})
  if(AREA_PCH)
    tarvesk_use_pch(${name} ${AREA_PCH})
  endif()
endfunction()
