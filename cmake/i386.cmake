# 32-bit x86 build of the core on a 64-bit host. The tests are linked
# statically and run under qemu-i386, since the host kernel may not run
# 32-bit binaries itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
# Doubles in SSE2 registers as on x86-64: the x87 unit's 80-bit intermediates
# would make the planner's tick counts and step positions differ between the
# two builds (and from one compiler version's register choices to another).
# 64-bit file offsets and inode numbers: without them stat() and readdir()
# fail with EOVERFLOW on file systems whose inode numbers do not fit 32 bits.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
