# Installs the build into PREFIX and checks the program folder, the desktop
# files, and that the installed command starts and quits.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path
    lib/photoloom/photoloom lib/photoloom/libRenderer.so lib/photoloom/libvelapi.so
    lib/photoloom/setup.vel lib/photoloom/VEL lib/photoloom/help/index.html
    bin/photoloom share/applications/photoloom.desktop
    share/icons/hicolor/scalable/apps/photoloom.svg share/mime/packages/photoloom.xml)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/photoloom --quit RESULT_VARIABLE result
                ERROR_VARIABLE errors TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installed photoloom --quit failed (${result}): ${errors}")
endif()
if(errors MATCHES "content library")
  message(FATAL_ERROR "installed photoloom did not find its content library: ${errors}")
endif()
file(REMOVE_RECURSE ${PREFIX})
