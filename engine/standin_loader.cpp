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
// unload check must spell it the same way. A path is a file's, never a name
// for the DLL search order: a bare name is one in the current folder.
static std::wstring wide_path(const std::string &text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? size_t(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
  out.resize(n > 0 ? size_t(n - 1) : 0);
  for (wchar_t &c : out)
    if (c == L'/') c = L'\\';
  if (out.find_first_of(L"\\:") == std::wstring::npos) out = L".\\" + out;
  return out;
}

static std::string narrow(const wchar_t *text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? size_t(n) : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  out.resize(n > 0 ? size_t(n - 1) : 0);
  return out;
}

// The system's text for an error code, on one line, with `file` for the
// "%1" some of them hold.
static std::string system_text(DWORD code, const std::string &file) {
  wchar_t buffer[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                           DWORD(sizeof buffer / sizeof buffer[0]), nullptr);
  std::string text = n ? narrow(buffer) : "no text for it";
  for (char &c : text)
    if (c == '\r' || c == '\n') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  for (size_t at = 0; (at = text.find("%1", at)) != std::string::npos; at += file.size()) text.replace(at, 2, file);
  return text;
}

void *os_open(const std::string &path, std::string &error) {
  HMODULE module = LoadLibraryW(wide_path(path).c_str());
  if (!module) {
    DWORD code = GetLastError();
    error = format("%s: LoadLibraryW failed with error %lu: %s", path.c_str(), code, system_text(code, path).c_str());
  }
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

// A path is a file's, never a name for the loader's search path: a bare name
// is one in the current folder. Both ends of the unload check spell it so.
static std::string file_path(const std::string &path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

void *os_open(const std::string &path, std::string &error) {
  const std::string file = file_path(path);
  void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror names the file as dlopen was given it; the error names it as the caller did.
    error = text_or(dlerror(), "dlopen failed");
    if (error.compare(0, file.size() + 2, file + ": ") == 0) error = path + error.substr(file.size());
    else error = path + ": " + error;
  }
  return handle;
}

gdx_interface_fn os_symbol(void *handle, const std::string &name) {
  return reinterpret_cast<gdx_interface_fn>(dlsym(handle, name.c_str()));
}

void os_close(void *handle) { dlclose(handle); }

const char *os_platform() { return "linux"; }

bool os_still_loaded(const std::string &path) {
  void *probe = dlopen(file_path(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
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
