# Read by cpack before it builds the package: sets the Depends field from the
# shared libraries the program links and Recommends from those of the window
# plug-in, as dpkg-shlibdeps finds them. Without the recommended libraries
# the program still runs headless.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
set(work ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
if(NOT CPACK_TOPLEVEL_DIRECTORY)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/_CPack_Packages/shlibdeps)
endif()
# dpkg-shlibdeps wants a debian/control to read.
file(WRITE ${work}/debian/control "Source: tidemarsh\n\nPackage: tidemarsh\nArchitecture: any\n")
set(args -O -e${TIDEMARSH_DEB_PROGRAM})
if(TIDEMARSH_DEB_PLUGIN)
  list(APPEND args -dRecommends -e${TIDEMARSH_DEB_PLUGIN})
endif()
execute_process(COMMAND ${DPKG_SHLIBDEPS} ${args} WORKING_DIRECTORY ${work}
                OUTPUT_VARIABLE substvars RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${err}")
endif()
string(REGEX MATCH "shlibs:Depends=([^\n]*)" _ "${substvars}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
string(REGEX MATCH "shlibs:Recommends=([^\n]*)" _ "${substvars}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CMAKE_MATCH_1}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
message(STATUS "Recommends: ${CPACK_DEBIAN_PACKAGE_RECOMMENDS}")
