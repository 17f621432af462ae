/*
 * Sends error reports to the engine's printers, picking the one with a message whenever the caller
 * gives one. The crash variant reports through the same path first, then aborts the process.
 */
#include "error_macros.hpp"

#include <cstdlib>

#include "interface.hpp"

namespace godot {

void _err_print_error(const char *function, const char *file, int line, const char *description,
                      const char *message, bool editor_notify) {
  if (message)
    gdx::print_error_with_message(description, message, function, file, line, editor_notify);
  else
    gdx::print_error(description, function, file, line, editor_notify);
}

void _err_crash(const char *function, const char *file, int line, const char *description,
                const char *message) {
  _err_print_error(function, file, line, description, message, false);
  abort();
}

}  // namespace godot
