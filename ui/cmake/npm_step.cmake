# Runs one npm step of the front-end build under a lock on the ui folder: every build directory
# of the repository shares ui/node_modules, and two installs at once would break it.
#   cmake -DUI_DIR=... -DNPM=... -DSTEP=install|build [-DOUT_DIR=...] [-DSTAMP=...] -P npm_step.cmake
file(LOCK "${UI_DIR}/.npm-install.lock" GUARD PROCESS TIMEOUT 900 RESULT_VARIABLE locked)
if(NOT locked EQUAL 0)
  message(FATAL_ERROR "front end: could not lock ${UI_DIR}: ${locked}")
endif()

if(STEP STREQUAL "install")
  # npm ci only when the lock file differs from the one last installed, so build directories
  # after the first find the packages ready.
  file(SHA256 "${UI_DIR}/package-lock.json" wanted)
  set(marker "${UI_DIR}/node_modules/.sonvey-package-lock.sha256")
  set(installed "")
  if(EXISTS "${marker}")
    file(READ "${marker}" installed)
  endif()
  if(NOT installed STREQUAL wanted)
    message(STATUS "front end: npm ci")
    execute_process(
      COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error --prefer-offline
      WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "front end: npm ci failed (${rc})")
    endif()
    file(WRITE "${marker}" "${wanted}")
  endif()
elseif(STEP STREQUAL "build")
  execute_process(
    COMMAND "${NPM}" run --silent build -- --outDir "${OUT_DIR}" --logLevel warn
    WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "front end: vite build failed (${rc})")
  endif()
else()
  message(FATAL_ERROR "front end: unknown step ${STEP}")
endif()

if(STAMP)
  file(TOUCH "${STAMP}")
endif()
