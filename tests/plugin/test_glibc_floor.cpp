// The module's stand-ins for the glibc calls newer than its floor (plugin/util/GlibcFloor.c), linked into
// this program as into the module, so that its calls bind to them; each answers as the build machine's
// glibc does, whose own function is taken from libc (or the loader) by name.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C"
{
#if DLFO_STRUCT_HAS_EH_DBASE
    extern char _GLOBAL_OFFSET_TABLE_[];
#endif
    int fcntl64(int descriptor, int command, ...);
    int __pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
    void __explicit_bzero_chk(void* memory, size_t length, size_t size);
}

namespace
{
// glibc's own definition of a name, which the stand-in hides from this program's calls.
template <typename Function> Function Glibc(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

int g_onceRuns = 0;
void CountOnce()
{
    ++g_onceRuns;
}

const int g_data = 7;

TEST(GlibcFloor, FindObjectAnswersAsTheLoaderDoes)
{
    using FindObject = int (*)(void*, dl_find_object*);
    const FindObject glibc = Glibc<FindObject>("_dl_find_object");
    ASSERT_NE(glibc, nullptr);
    ASSERT_NE(glibc, &_dl_find_object) << "the program calls glibc's own, not the module's";
    int local = 0;
    const struct
    {
        const char* row;
        void* address;
    } rows[] = {
        {"this program's code", reinterpret_cast<void*>(&CountOnce)},
        {"this program's data", const_cast<int*>(&g_data)},
        {"libc's code", reinterpret_cast<void*>(Glibc<void* (*)()>("memset"))},
        {"the C++ runtime's code", reinterpret_cast<void*>(&std::terminate)},
        {"the stack", &local},
        {"null", nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        dl_find_object ours{}, theirs{};
        const int found = glibc(row.address, &theirs);
        ASSERT_EQ(_dl_find_object(row.address, &ours), found);
        if (found != 0)
            continue;
        EXPECT_EQ(ours.dlfo_map_start, theirs.dlfo_map_start);
        EXPECT_EQ(ours.dlfo_map_end, theirs.dlfo_map_end);
        EXPECT_EQ(ours.dlfo_eh_frame, theirs.dlfo_eh_frame);
    }
#if DLFO_STRUCT_HAS_EH_DBASE
    // The base of i386 data-relative pointers is the object's GOT, as the unwinder computes it without
    // _dl_find_object; glibc 2.36's own answer is the address of the DT_PLTGOT entry instead.
    dl_find_object ours{};
    ASSERT_EQ(_dl_find_object(reinterpret_cast<void*>(&CountOnce), &ours), 0);
    EXPECT_EQ(ours.dlfo_eh_dbase, static_cast<void*>(_GLOBAL_OFFSET_TABLE_));
#endif
}

TEST(GlibcFloor, DladdrNamesTheObjectOfAnAddress)
{
    using Dladdr = int (*)(const void*, Dl_info*);
    const Dladdr glibc = Glibc<Dladdr>("dladdr");
    ASSERT_NE(glibc, nullptr);
    for (const void* address :
         {reinterpret_cast<const void*>(&CountOnce),
          reinterpret_cast<const void*>(Glibc<void* (*)()>("memset")), static_cast<const void*>(&g_data)})
    {
        Dl_info ours{}, theirs{};
        ASSERT_NE(glibc(address, &theirs), 0);
        ASSERT_NE(dladdr(address, &ours), 0);
        EXPECT_STREQ(ours.dli_fname, theirs.dli_fname);
        EXPECT_EQ(ours.dli_fbase, theirs.dli_fbase);
    }
    Dl_info none{};
    EXPECT_EQ(dladdr(nullptr, &none), 0);
}

TEST(GlibcFloor, StatAnswersAsGlibcDoes)
{
    // The name the headers call: a 32-bit build with 64-bit file offsets calls stat64.
    using Stat = int (*)(const char*, struct stat*);
    const Stat glibc = Glibc<Stat>(sizeof(off_t) > sizeof(long) ? "stat64" : "stat");
    ASSERT_NE(glibc, nullptr);
    for (const char* path : {"/", "/proc/self/exe", "/dev/null"})
    {
        SCOPED_TRACE(path);
        struct stat ours
        {
        }, theirs{};
        ASSERT_EQ(stat(path, &ours), 0) << std::strerror(errno);
        ASSERT_EQ(glibc(path, &theirs), 0);
        EXPECT_EQ(ours.st_dev, theirs.st_dev);
        EXPECT_EQ(ours.st_ino, theirs.st_ino);
        EXPECT_EQ(ours.st_mode, theirs.st_mode);
        EXPECT_EQ(ours.st_size, theirs.st_size);
    }
    struct stat missing
    {
    };
    errno = 0;
    EXPECT_EQ(stat("/nonexistent/tesmar", &missing), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(GlibcFloor, FcntlGetsAndSetsDescriptorFlags)
{
    int pipe_[2];
    ASSERT_EQ(pipe(pipe_), 0);
    const int flags = fcntl(pipe_[0], F_GETFL);
    ASSERT_NE(flags, -1);
    EXPECT_EQ(fcntl(pipe_[0], F_SETFL, flags | O_NONBLOCK), 0);
    EXPECT_NE(fcntl64(pipe_[0], F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(fcntl64(pipe_[1], F_SETFD, FD_CLOEXEC), 0);
    EXPECT_EQ(fcntl(pipe_[1], F_GETFD), FD_CLOEXEC);
    char byte;
    errno = 0;
    EXPECT_EQ(read(pipe_[0], &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN) << "the pipe did not become non-blocking";
    close(pipe_[0]);
    close(pipe_[1]);
    errno = 0;
    EXPECT_EQ(fcntl(pipe_[0], F_GETFL), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(GlibcFloor, ThreadCallsReachGlibc)
{
    pthread_once_t once = PTHREAD_ONCE_INIT;
    EXPECT_EQ(pthread_once(&once, CountOnce), 0);
    EXPECT_EQ(pthread_once(&once, CountOnce), 0);
    EXPECT_EQ(g_onceRuns, 1);
    pthread_key_t key;
    ASSERT_EQ(__pthread_key_create(&key, nullptr), 0);
    int value = 0;
    EXPECT_EQ(pthread_setspecific(key, &value), 0);
    EXPECT_EQ(pthread_getspecific(key), &value);
    EXPECT_EQ(pthread_key_delete(key), 0);
}

TEST(GlibcFloor, ExplicitBzeroWipesWhatItIsGiven)
{
    unsigned char secret[32];
    std::memset(secret, 0xA5, sizeof(secret));
    __explicit_bzero_chk(secret, 16, sizeof(secret));
    for (size_t i = 0; i < sizeof(secret); ++i)
        EXPECT_EQ(secret[i], i < 16 ? 0 : 0xA5) << "byte " << i;
    EXPECT_DEATH(__explicit_bzero_chk(secret, sizeof(secret) + 1, sizeof(secret)), "");
}
} // namespace
