# Which folder may include which. The arrows point one way; a folder may use only the folders
# named here (and itself). Qt may be included only in the folder that the last column names: the
# Qt adapter of the GUI run time. The adapters (platform/gui/qt/, platform/gui/windows/) are the
# GUI layer's own: the folders above it, and its neutral headers, see only the neutral face.
set(PONDMARK_LAYERS
  "platform/posix|"
  "platform/runtime|"
  "platform/win32|platform/posix,platform/runtime"
  "platform/winsock|platform/posix,platform/win32,platform/runtime"
  "platform/gui|platform/win32,platform/runtime|platform/gui/qt"
  "message_router|platform/win32,platform/runtime"
  "socket|message_router,platform/winsock,platform/win32,platform/runtime"
  "main_window|socket,platform/gui,platform/runtime"
  "examples|socket,platform/posix,platform/win32,platform/runtime"
)

# The same for the Windows variant of the platform layer: the files in a folder's windows/
# subfolder, which stand on the system's own Win32 and Winsock and have no POSIX helpers.
set(PONDMARK_LAYERS_WINDOWS
  "platform/runtime|"
  "platform/win32|platform/runtime"
  "platform/winsock|platform/win32,platform/runtime"
  "platform/gui|platform/win32,platform/runtime"
  "examples|socket,platform/win32,platform/runtime"
)

# The check runs with every build, so a wrong include fails the build at once.
add_custom_target(pondmark_layering ALL
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} "-DLAYERS=${PONDMARK_LAYERS}"
          "-DWINDOWS_LAYERS=${PONDMARK_LAYERS_WINDOWS}"
          -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayering.cmake
  COMMENT "Checking that each folder includes only what it may use"
  VERBATIM)
