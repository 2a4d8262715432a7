# Run by cpack on the staged files before the package is made: strips the
# program and the plug-in as dh_strip does (no .comment or .note sections;
# only the symbols the dynamic linker needs from the shared object).
cmake_minimum_required(VERSION 3.25)
find_program(STRIP strip REQUIRED)
file(GLOB programs ${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*)
file(GLOB plugins ${CPACK_TEMPORARY_DIRECTORY}/usr/lib/tidemarsh/*.so)
if(NOT programs)
  message(FATAL_ERROR "strip.cmake: no program staged in ${CPACK_TEMPORARY_DIRECTORY}/usr/bin")
endif()
foreach(f IN LISTS programs plugins)
  set(args --remove-section=.comment --remove-section=.note)
  if(f IN_LIST plugins)
    list(APPEND args --strip-unneeded)
  endif()
  execute_process(COMMAND ${STRIP} ${args} ${f} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
