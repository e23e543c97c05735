/*
 * Loads libraries and looks up symbols through the dynamic loader, turning its messages into
 * failures that begin with "cannot load" and the library's name.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace velkorin::platform {

clierror::Result<SharedLibrary> SharedLibrary::Open(std::string soname) {
  // Never closed: the functions looked up in it are kept in tables for the whole run.
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return clierror::Fail(clierror::Plain("cannot load " + soname + ": " +
                                          (reason != nullptr ? reason : "unknown error")));
  }
  return SharedLibrary(std::move(soname), handle);
}

// Clearing the loader's error first keeps an earlier call's message out of this one. A symbol
// whose address is null counts as a failure even when the loader gives no reason.
clierror::Result<void*> SharedLibrary::Find(const char* symbol) const {
  ::dlerror();
  void* address = ::dlsym(handle_, symbol);
  if (address == nullptr) {
    const char* reason = ::dlerror();
    return clierror::Fail(
        clierror::Plain("cannot load " + soname_ + ": " +
                        (reason != nullptr ? std::string(reason) : std::string("no ") + symbol)));
  }
  return address;
}

}  // namespace velkorin::platform
