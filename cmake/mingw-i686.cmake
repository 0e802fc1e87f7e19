# The shipped program: 32-bit Windows, posix threads (std::thread needs them).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VANDRA_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
