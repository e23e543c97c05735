// Shared libraries opened when first needed rather than when the program starts, so a command
// that never uses a library does not pay for loading it.
#pragma once

#include <string>
#include <string_view>

#include "clierror/error.h"

namespace velkorin::platform {

/// A shared library opened by its SONAME; it stays loaded until the process ends.
class SharedLibrary {
 public:
  /// Opens `soname` (e.g. "libcurl.so.4"). Fails with "cannot load <soname>: <reason>".
  static clierror::Result<SharedLibrary> Open(std::string soname);

  /// The address of `symbol`, or a failure naming the symbol and the library.
  clierror::Result<void*> Find(const char* symbol) const;

  /// Stores the address of `symbol` in `fn`, typed as the function it is declared as.
  template <typename Fn>
  clierror::Status Bind(const char* symbol, Fn*& fn) const {
    auto found = Find(symbol);
    if (!found) return clierror::Fail(found.error());
    fn = reinterpret_cast<Fn*>(*found);
    return {};
  }

  const std::string& soname() const { return soname_; }

 private:
  SharedLibrary(std::string soname, void* handle) : soname_(std::move(soname)), handle_(handle) {}

  std::string soname_;
  void* handle_;
};

}  // namespace velkorin::platform
