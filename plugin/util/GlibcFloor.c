/* The module loads into servers whose glibc is 2.17 or later. It is built on a newer glibc, whose headers
 * and whose static C++ runtime, unwinder, libcurl, mbedTLS, c-ares and libsodium bind a few calls to
 * symbol versions newer than the work they do. Each such call is met here, inside the module, by a
 * definition that does the same work through an interface every glibc from 2.17 on exports. Nothing here
 * leaves the module: the version script keeps only CreateInterface in its dynamic table, so the host's own
 * libraries never bind to these definitions, and references inside the module bind to them at link time.
 * The release check refuses a module that needs any version above GLIBC_2.17; it names what to add here.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#if defined(__x86_64__)
#define GLIBC_BASE "GLIBC_2.2.5"
#define GLIBC_DLOPEN "GLIBC_2.2.5"
#define GLIBC_STAT64 "GLIBC_2.2.5"
#define STAT_VERSION 1 /* _STAT_VER_LINUX of x86-64 */
#elif defined(__i386__)
#define GLIBC_BASE "GLIBC_2.0"
#define GLIBC_DLOPEN "GLIBC_2.1" /* the dlopen of glibc 2.1 on */
#define GLIBC_STAT64 "GLIBC_2.2" /* the stat64 layout of glibc 2.2 on, the one glibc's headers describe */
#define STAT_VERSION 3           /* _STAT_VER_LINUX of i386 */
#else
#error "the glibc versions below are known for x86-64 and i386 only"
#endif

/* Every definition below is hidden; the old glibc versions they call are declared with this, as a hidden
 * reference could only be met inside the module. */
#define FROM_GLIBC __attribute__((visibility("default")))

#pragma GCC visibility push(hidden)

/* ---- the unwinder (GCC 12's static libgcc_eh) ----
 * It finds the unwind table of the object a return address lies in with _dl_find_object (glibc 2.35) and
 * treats a failure as "no unwind information". The same answer comes from dl_iterate_phdr (glibc 2.2.4),
 * which is how the unwinder found it before: the object whose loadable segment holds the address, and its
 * PT_GNU_EH_FRAME segment. */
struct FindObjectSearch
{
    uintptr_t address;
    struct dl_find_object* result;
    int found;
};

static int FindObjectOfAddress(struct dl_phdr_info* info, size_t size, void* data)
{
    struct FindObjectSearch* search = data;
    (void)size;
    uintptr_t start = UINTPTR_MAX, end = 0;
    const ElfW(Phdr)* ehFrame = NULL;
    const ElfW(Phdr)* dynamic = NULL;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)* segment = &info->dlpi_phdr[i];
        if (segment->p_type == PT_LOAD)
        {
            /* As the loader records an object's mapping: from the page of its first byte to its last. */
            const uintptr_t from = (info->dlpi_addr + segment->p_vaddr) & ~(uintptr_t)(getpagesize() - 1);
            const uintptr_t to = info->dlpi_addr + segment->p_vaddr + segment->p_memsz;
            start = from < start ? from : start;
            end = to > end ? to : end;
        }
        else if (segment->p_type == PT_GNU_EH_FRAME)
            ehFrame = segment;
        else if (segment->p_type == PT_DYNAMIC)
            dynamic = segment;
    }
    if (search->address < start || search->address >= end)
        return 0;
    memset(search->result, 0, sizeof(*search->result));
    search->result->dlfo_map_start = (void*)start;
    search->result->dlfo_map_end = (void*)end;
    if (ehFrame)
        search->result->dlfo_eh_frame = (void*)(info->dlpi_addr + ehFrame->p_vaddr);
#if DLFO_STRUCT_HAS_EH_DBASE
    /* i386 data-relative pointers count from the object's GOT; the loader has already relocated the
     * dynamic section in place, so its DT_PLTGOT is an address. */
    if (dynamic)
        for (const ElfW(Dyn)* entry = (const ElfW(Dyn)*)(info->dlpi_addr + dynamic->p_vaddr);
             entry->d_tag != DT_NULL; ++entry)
            if (entry->d_tag == DT_PLTGOT)
                search->result->dlfo_eh_dbase = (void*)entry->d_un.d_ptr;
#else
    (void)dynamic;
#endif
    search->found = 1;
    return 1;
}

int _dl_find_object(void* address, struct dl_find_object* result)
{
    struct FindObjectSearch search = {(uintptr_t)address, result, 0};
    dl_iterate_phdr(FindObjectOfAddress, &search);
    return search.found ? 0 : -1;
}

/* ---- the unwinder's and the C++ runtime's thread calls ----
 * glibc 2.34 moved the thread functions from libpthread into libc under new versions, keeping the old ones
 * there too. Before 2.34 the old ones live in libpthread, which a server that runs threads has loaded and
 * a process without threads may lack: they are bound weakly, and without them the process has one thread. */
extern FROM_GLIBC int OldPthreadOnce(pthread_once_t* once, void (*init)(void)) __attribute__((weak));
extern FROM_GLIBC int OldPthreadKeyCreate(pthread_key_t* key, void (*destructor)(void*))
    __attribute__((weak));
__asm__(".symver OldPthreadOnce, pthread_once@" GLIBC_BASE);
__asm__(".symver OldPthreadKeyCreate, __pthread_key_create@" GLIBC_BASE);

int pthread_once(pthread_once_t* once, void (*init)(void))
{
    if (OldPthreadOnce)
        return OldPthreadOnce(once, init);
    if (*once == PTHREAD_ONCE_INIT)
    {
        *once = PTHREAD_ONCE_INIT + 1;
        init();
    }
    return 0;
}

int __pthread_key_create(pthread_key_t* key, void (*destructor)(void*))
{
    return OldPthreadKeyCreate ? OldPthreadKeyCreate(key, destructor) : EAGAIN;
}

/* ---- module information ----
 * dladdr moved from libdl into libc in glibc 2.34, under a new version, and a host older than that has it
 * only in a libdl the module must not need. The module asks it for one thing: the path and the load
 * address of the object that holds one of its own functions, which dl_iterate_phdr gives from libc on
 * every version. No symbol is looked up: dli_sname and dli_saddr stay null. */
struct ObjectOfAddress
{
    uintptr_t address;
    Dl_info* info;
};

static int FindPathOfAddress(struct dl_phdr_info* info, size_t size, void* data)
{
    struct ObjectOfAddress* search = data;
    (void)size;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)* segment = &info->dlpi_phdr[i];
        const uintptr_t from = info->dlpi_addr + segment->p_vaddr;
        if (segment->p_type == PT_LOAD && search->address >= from &&
            search->address < from + segment->p_memsz)
        {
            /* The loader names the main program "", and dladdr names it by the program's argv[0]. */
            search->info->dli_fname = info->dlpi_name[0] != '\0' ? info->dlpi_name : program_invocation_name;
            search->info->dli_fbase = (void*)info->dlpi_addr;
            return 1;
        }
    }
    return 0;
}

int dladdr(const void* address, Dl_info* info)
{
    memset(info, 0, sizeof(*info));
    struct ObjectOfAddress search = {(uintptr_t)address, info};
    return dl_iterate_phdr(FindPathOfAddress, &search) != 0 && info->dli_fname != NULL;
}

/* ---- loading libraries ----
 * dlopen and dlclose moved from libdl into libc in glibc 2.34 under new versions; before, a process that
 * loads the module has libdl (it loaded the module with it), which the module reaches by the old versions. */
extern FROM_GLIBC void* OldDlopen(const char* file, int mode) __attribute__((weak));
extern FROM_GLIBC int OldDlclose(void* handle) __attribute__((weak));
__asm__(".symver OldDlopen, dlopen@" GLIBC_DLOPEN);
__asm__(".symver OldDlclose, dlclose@" GLIBC_BASE);

void* dlopen(const char* file, int mode)
{
    return OldDlopen ? OldDlopen(file, mode) : NULL;
}

int dlclose(void* handle)
{
    return OldDlclose ? OldDlclose(handle) : -1;
}

/* ---- file status (the CA store and the TLS library's certificate directory) ----
 * glibc 2.33 made stat and stat64 functions of their own; before, the headers turned them into calls of
 * __xstat and __xstat64, which every later glibc still exports for the programs built that way. */
struct stat;
struct stat64;
extern FROM_GLIBC int OldXstat(int version, const char* path, struct stat* buffer);
extern FROM_GLIBC int OldXstat64(int version, const char* path, struct stat64* buffer);
__asm__(".symver OldXstat, __xstat@" GLIBC_BASE);
__asm__(".symver OldXstat64, __xstat64@" GLIBC_STAT64);

int stat(const char* path, struct stat* buffer)
{
    return OldXstat(STAT_VERSION, path, buffer);
}

int stat64(const char* path, struct stat64* buffer)
{
    return OldXstat64(STAT_VERSION, path, buffer);
}

/* ---- descriptor flags (libcurl, c-ares, libsodium: non-blocking sockets, close-on-exec) ----
 * glibc 2.28 added fcntl64 and gave fcntl a new version for the record locks of 64-bit offsets. These
 * libraries only get and set descriptor and status flags, whose argument is an int, which the fcntl of
 * every glibc passes on unchanged. */
extern FROM_GLIBC int OldFcntl(int descriptor, int command, ...);
__asm__(".symver OldFcntl, fcntl@" GLIBC_BASE);

int fcntl(int descriptor, int command, ...)
{
    /* Every command takes one argument or none; one word read past the caller's none is harmless. */
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return OldFcntl(descriptor, command, argument);
}

/* With 64-bit file offsets the headers call fcntl64: the same call. */
int fcntl64(int descriptor, int command, ...) __attribute__((alias("fcntl")));

/* ---- the static C++ runtime ----
 * libstdc++ skips atomic reference counts while glibc (2.32 on) says the process has one thread. The
 * module is loaded into a server with many: it always counts atomically. */
char __libc_single_threaded = 0;

/* ---- libsodium's wiping of secrets ----
 * explicit_bzero (glibc 2.25, and its checked form under _FORTIFY_SOURCE): a wipe the compiler may not
 * drop because the memory is not read afterwards. The empty assembly that reads the memory keeps it. */
extern FROM_GLIBC void __chk_fail(void) __attribute__((noreturn));

void explicit_bzero(void* memory, size_t length)
{
    memset(memory, 0, length);
    __asm__ __volatile__("" : : "r"(memory) : "memory");
}

void __explicit_bzero_chk(void* memory, size_t length, size_t size)
{
    if (length > size)
        __chk_fail();
    explicit_bzero(memory, length);
}

#pragma GCC visibility pop
