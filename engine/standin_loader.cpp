// The one place that knows which OS loader maps the library.
#include "standin_impl.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace standin {

#ifdef _WIN32

// GetModuleHandleW matches on the path as written, so both ends of the
// unload check must spell it the same way.
static std::wstring wide_path(const std::string &text) {
  // With -1 as the length, the count includes the terminating NUL, so the last resize drops one
  // character: "a/b" gives n = 4, a buffer of 4 and a result of 3. A failed conversion gives 0 and
  // ends as an empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? size_t(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
  out.resize(n > 0 ? size_t(n - 1) : 0);
  for (wchar_t &c : out)
    if (c == L'/') c = L'\\';
  return out;
}

static std::string narrow(const wchar_t *text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? size_t(n) : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  out.resize(n > 0 ? size_t(n - 1) : 0);
  return out;
}

void *os_open(const std::string &path, std::string &error) {
  HMODULE module = LoadLibraryW(wide_path(path).c_str());
  if (!module) error = format("LoadLibraryW failed with error %lu", GetLastError());
  return reinterpret_cast<void *>(module);
}

gdx_interface_fn os_symbol(void *handle, const std::string &name) {
  return reinterpret_cast<gdx_interface_fn>(GetProcAddress(static_cast<HMODULE>(handle), name.c_str()));
}

void os_close(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

const char *os_platform() { return "windows"; }

bool os_still_loaded(const std::string &path) {
  // GetModuleHandleW adds no reference, so there is nothing to give back afterwards.
  return GetModuleHandleW(wide_path(path).c_str()) != nullptr;
}

std::string executable_directory() {
  wchar_t buffer[32768];
  DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(sizeof buffer / sizeof buffer[0]));
  // A return equal to the buffer size means the path was cut short, so it is treated like a
  // failure.
  if (n == 0 || n >= sizeof buffer / sizeof buffer[0]) return ".";
  std::string full = narrow(buffer);
  size_t cut = full.find_last_of("\\/");
  return cut == std::string::npos ? "." : full.substr(0, cut);
}

#else

void *os_open(const std::string &path, std::string &error) {
  // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than at a later call.
  // RTLD_LOCAL keeps the library's symbols out of the lookup of libraries loaded after it.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) error = text_or(dlerror(), "dlopen failed");
  return handle;
}

gdx_interface_fn os_symbol(void *handle, const std::string &name) {
  return reinterpret_cast<gdx_interface_fn>(dlsym(handle, name.c_str()));
}

void os_close(void *handle) { dlclose(handle); }

const char *os_platform() { return "linux"; }

bool os_still_loaded(const std::string &path) {
  // RTLD_NOLOAD gives a handle only if the library is already mapped, so asking cannot load it.
  void *probe = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!probe) return false;
  dlclose(probe);  // the probe took a reference of its own
  return true;
}

std::string executable_directory() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating NUL, so the string is built from the returned length.
  std::string full(buffer, size_t(n));
  size_t cut = full.find_last_of('/');
  return cut == std::string::npos ? "." : full.substr(0, cut);
}

#endif

// Takes a loader reference of its own, so the library stays mapped after other handles to it are
// closed, until let_go_of_library gives this one back. Null means the open failed; the reason text
// is dropped.
void *hold_library(const std::string &path) {
  std::string error;
  return os_open(path, error);
}

void let_go_of_library(void *hold) { os_close(hold); }

bool library_mapped(const std::string &path) { return os_still_loaded(path); }

}  // namespace standin
