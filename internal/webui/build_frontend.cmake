# Builds the web UI in script mode:
#   cmake -DFRONTEND=<folder> -DNPM=<npm> -DSTAMP=<file> -P build_frontend.cmake
# Installs the locked packages when node_modules is missing or older than the
# lock file, runs the production build into FRONTEND/dist and touches STAMP.

function(tm_run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${FRONTEND}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "UI build step failed (${rc}): ${cmd} in ${FRONTEND}")
  endif()
endfunction()

set(marker "${FRONTEND}/node_modules/.package-lock.json")
if(NOT EXISTS "${marker}" OR "${FRONTEND}/package-lock.json" IS_NEWER_THAN "${marker}")
  if(EXISTS "${FRONTEND}/package-lock.json")
    tm_run("${NPM}" ci --no-audit --no-fund)
  else()
    tm_run("${NPM}" install --no-audit --no-fund)
  endif()
endif()

# A stale file from an earlier build must not be embedded.
file(REMOVE_RECURSE "${FRONTEND}/dist")
tm_run("${NPM}" run build)
if(NOT EXISTS "${FRONTEND}/dist/index.html")
  message(FATAL_ERROR "UI build produced no ${FRONTEND}/dist/index.html")
endif()
file(TOUCH "${STAMP}")
