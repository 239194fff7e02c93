// The C++ runtime's default terminate handler, replaced in the module. The module links its own runtime,
// and the runtime's handler writes the type of the exception in flight demangled, which brings the
// runtime's demangler into the module: 47 KB that the module digests at every load, for a message the
// server prints once as it dies. This one writes the type's mangled name (`c++filt` reads it), what() of
// a standard exception, and aborts as the runtime's does. The linker takes it in place of the runtime's
// because the module's own objects define it first; a program with a shared runtime keeps the runtime's.
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace __gnu_cxx
{
void __verbose_terminate_handler()
{
    static bool terminating = false;
    if (terminating)
    {
        std::fputs("terminate called recursively\n", stderr);
        std::abort();
    }
    terminating = true;

    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type)
    {
        std::fputs("terminate called without an active exception\n", stderr);
        std::abort();
    }
    const char* name = type->name();
    std::fprintf(stderr, "terminate called after throwing an instance of '%s'\n", name + (*name == '*'));
    try
    {
        throw;
    }
    catch (const std::exception& exception)
    {
        std::fprintf(stderr, "  what():  %s\n", exception.what());
    }
    catch (...)
    {
    }
    std::abort();
}
} // namespace __gnu_cxx
