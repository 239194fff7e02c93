# 32-bit x86 build on a 64-bit Debian host: the engine loads the plugin into a 32-bit process, so the
# plugin, the platform stand-in, the simulator and the tests are built and run as i686 too. Needs
# g++-multilib and the :i386 development packages (scripts/setup-i686.sh installs them).
# Not declared a cross build (no CMAKE_SYSTEM_NAME): the host runs i686 programs, natively or through
# the emulator scripts/setup-i686.sh registers, so configure-time checks that run what they build
# (the test signing key) work as in the other presets.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -march=i686 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=i686 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Libraries, CMake packages and pkg-config files of the i386 architecture only, never the host's.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
