// What the stand-in checks of a file before it reads it or hands it to the OS
// loader: that it is a regular file (a directory, a FIFO or a device is never
// opened), and for a library that it holds every part its headers name, since
// the OS loader maps those parts and a read past the end of a mapped file is
// a signal (SIGBUS), not an error. Each refusal is one line naming the path.
#include "standin_impl.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace standin {

namespace fs = std::filesystem;

namespace {

fs::path native_path(const std::string &path) { return fs::u8path(path); }

const char *kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return "a directory";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    case fs::file_type::socket: return "a socket";
    default: return "not a file the stand-in knows";
  }
}

// The bytes [offset, offset + count) of a regular file; false when it has
// fewer (the caller has checked the size first).
bool read_at(std::ifstream &in, uint64_t offset, unsigned char *out, size_t count) {
  in.seekg(std::streamoff(offset));
  in.read(reinterpret_cast<char *>(out), std::streamsize(count));
  return in.gcount() == std::streamsize(count);
}

uint64_t little_endian(const unsigned char *bytes, size_t count) {
  uint64_t value = 0;
  for (size_t k = count; k-- > 0;) value = value << 8 | bytes[k];
  return value;
}

std::string truncated(const std::string &path, const std::string &part, uint64_t end, uint64_t size) {
  return format("%s: truncated: %s ends at byte %llu, the file has %llu bytes", path.c_str(), part.c_str(),
                (unsigned long long)end, (unsigned long long)size);
}

#ifndef _WIN32

// ELF, in the class and byte order of this machine; anything else the OS
// loader refuses on its own, before it maps a byte.
const char *segment_type(uint32_t type) {
  switch (type) {
    case 0: return "NULL";
    case 1: return "LOAD";
    case 2: return "DYNAMIC";
    case 3: return "INTERP";
    case 4: return "NOTE";
    case 6: return "PHDR";
    case 7: return "TLS";
    case 0x6474e550: return "GNU_EH_FRAME";
    case 0x6474e551: return "GNU_STACK";
    case 0x6474e552: return "GNU_RELRO";
    case 0x6474e553: return "GNU_PROPERTY";
    default: return nullptr;
  }
}

std::string missing_parts(const std::string &path, std::ifstream &in, uint64_t size) {
  constexpr bool wide = sizeof(void *) == 8;
  const size_t header_size = wide ? 64 : 52;
  unsigned char header[64] = {};
  if (!read_at(in, 0, header, size < header_size ? size_t(size) : header_size)) return path + ": cannot be read";
  if (size < 6 || std::memcmp(header, "\x7f" "ELF", 4) != 0 || header[4] != (wide ? 2 : 1) || header[5] != 1)
    return {};
  if (size < header_size) return truncated(path, "the ELF header", header_size, size);
  const uint64_t table = wide ? little_endian(header + 32, 8) : little_endian(header + 28, 4);
  const size_t entry_size = size_t(little_endian(header + (wide ? 54 : 42), 2));
  const size_t count = size_t(little_endian(header + (wide ? 56 : 44), 2));
  if (entry_size < (wide ? 56u : 32u) && count) return path + ": a bad ELF header: program headers too small";
  const uint64_t table_end = table + uint64_t(entry_size) * count;
  if (table > size || table_end > size) return truncated(path, "the program header table", table_end, size);
  for (size_t k = 0; k < count; ++k) {
    unsigned char entry[56];
    if (!read_at(in, table + k * entry_size, entry, wide ? 56 : 32)) return path + ": cannot be read";
    const uint32_t type = uint32_t(little_endian(entry, 4));
    const uint64_t offset = wide ? little_endian(entry + 8, 8) : little_endian(entry + 4, 4);
    const uint64_t bytes = wide ? little_endian(entry + 32, 8) : little_endian(entry + 16, 4);
    const uint64_t end = offset + bytes;
    if (bytes && (end < offset || end > size)) {
      const char *name = segment_type(type);
      return truncated(path,
                       format("segment %llu of %llu (%s)", (unsigned long long)k + 1, (unsigned long long)count,
                              name ? name : format("type 0x%x", type).c_str()),
                       end, size);
    }
  }
  return {};
}

#else

// PE: the MS-DOS stub's pointer to the PE header, the COFF header, then the
// section table, each section's raw data where its entry says.
std::string missing_parts(const std::string &path, std::ifstream &in, uint64_t size) {
  unsigned char dos[64] = {};
  if (!read_at(in, 0, dos, size < 64 ? size_t(size) : 64)) return path + ": cannot be read";
  if (size < 2 || dos[0] != 'M' || dos[1] != 'Z') return path + ": not a Windows library: no MZ signature";
  if (size < 64) return truncated(path, "the MS-DOS header", 64, size);
  const uint64_t pe = little_endian(dos + 0x3c, 4);
  unsigned char coff[24];
  if (pe + 24 > size) return truncated(path, "the PE header", pe + 24, size);
  if (!read_at(in, pe, coff, sizeof coff)) return path + ": cannot be read";
  if (std::memcmp(coff, "PE\0\0", 4) != 0)
    return format("%s: not a Windows library: no PE signature at byte %llu", path.c_str(), (unsigned long long)pe);
  const size_t count = size_t(little_endian(coff + 6, 2));
  const uint64_t table = pe + 24 + little_endian(coff + 20, 2);
  const uint64_t table_end = table + 40 * uint64_t(count);
  if (table_end > size) return truncated(path, "the section table", table_end, size);
  for (size_t k = 0; k < count; ++k) {
    unsigned char entry[40];
    if (!read_at(in, table + 40 * k, entry, sizeof entry)) return path + ": cannot be read";
    const uint64_t bytes = little_endian(entry + 16, 4), offset = little_endian(entry + 20, 4);
    if (bytes && offset + bytes > size) {
      std::string name(reinterpret_cast<const char *>(entry), strnlen(reinterpret_cast<const char *>(entry), 8));
      return truncated(path, format("section %llu of %llu (%s)", (unsigned long long)k + 1, (unsigned long long)count, name.c_str()), offset + bytes, size);
    }
  }
  return {};
}

#endif

}  // namespace

std::string regular_file_problem(const std::string &path) {
  std::error_code error;
  fs::file_status status = fs::status(native_path(path), error);
  if (status.type() == fs::file_type::not_found) return path + ": no such file";
  if (error) return path + ": " + error.message();
  if (status.type() != fs::file_type::regular) return path + ": " + kind_of(status.type()) + ", not a regular file";
  return {};
}

std::string read_small_file(const std::string &path, uint64_t limit, std::string &text) {
  if (std::string problem = regular_file_problem(path); !problem.empty()) return problem;
  std::error_code error;
  uint64_t size = fs::file_size(native_path(path), error);
  if (error) return path + ": " + error.message();
  if (size > limit)
    return format("%s: too large: %llu bytes, the limit is %llu", path.c_str(), (unsigned long long)size,
                  (unsigned long long)limit);
  errno = 0;
  std::ifstream in(native_path(path), std::ios::binary);
  if (!in) return path + ": cannot be read" + (errno ? std::string(": ") + std::strerror(errno) : std::string());
  text.assign(size_t(size), '\0');
  in.read(&text[0], std::streamsize(size));
  text.resize(size_t(in.gcount()));
  if (in.bad()) return path + ": cannot be read";
  return {};
}

std::string library_file_problem(const std::string &path) {
  if (std::string problem = regular_file_problem(path); !problem.empty()) return problem;
  std::error_code error;
  uint64_t size = fs::file_size(native_path(path), error);
  if (error) return path + ": " + error.message();
  errno = 0;
  std::ifstream in(native_path(path), std::ios::binary);
  if (!in) return path + ": cannot be read" + (errno ? std::string(": ") + std::strerror(errno) : std::string());
  return missing_parts(path, in, size);
}

}  // namespace standin
