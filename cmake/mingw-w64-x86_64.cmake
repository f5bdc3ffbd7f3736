# Windows x64 programs from Debian's MinGW-w64 (packages g++-mingw-w64-x86-64 and, for the codec,
# libz-mingw-w64-dev). Used by scripts/test-windows:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTESSALY_BUILD_APP=OFF -DTESSALY_DEFLATE=zlib
# Qt for Windows is not packaged here, so such a build holds the codec, its tests and the host's
# native layer; the programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSALY_MINGW_TARGET x86_64-w64-mingw32)
# The posix thread model: the codec decodes planes on std::thread workers.
set(CMAKE_C_COMPILER ${TESSALY_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSALY_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSALY_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TESSALY_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static runtime and static libraries (libz.a, not the import library of zlib1.dll): the programs
# run without any MinGW DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)
