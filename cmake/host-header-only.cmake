# A cross build finds no packages of its target system, but the header-only libraries of the host
# (CLI11, nlohmann-json) serve any target. Their CMake configurations name the host's /usr/include,
# which a cross compiler must never search (it holds the host's C library), so each is seen through a
# prefix in the build folder that holds only its config and its own header folder.
#   include(host-header-only)  then find_package as usual
set(host_header_only_prefix ${CMAKE_BINARY_DIR}/host-header-only)
foreach(package_and_headers IN ITEMS "CLI11:CLI" "nlohmann_json:nlohmann")
  string(REPLACE ":" ";" pair ${package_and_headers})
  list(GET pair 0 package)
  list(GET pair 1 headers)
  foreach(host_prefix IN ITEMS /usr/share /usr/lib)
    if(EXISTS ${host_prefix}/cmake/${package} AND EXISTS /usr/include/${headers})
      # The configs place the include folder three levels above themselves, as in /usr.
      file(MAKE_DIRECTORY ${host_header_only_prefix}/share/cmake ${host_header_only_prefix}/include)
      file(CREATE_LINK ${host_prefix}/cmake/${package} ${host_header_only_prefix}/share/cmake/${package} SYMBOLIC)
      file(CREATE_LINK /usr/include/${headers} ${host_header_only_prefix}/include/${headers} SYMBOLIC)
      set(${package}_DIR ${host_header_only_prefix}/share/cmake/${package} CACHE PATH "" FORCE)
      break()
    endif()
  endforeach()
endforeach()
