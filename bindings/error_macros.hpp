// Error reports through the engine's printers, with function, file and line.
#pragma once


namespace godot {

// A null message selects the printer that takes only the description.
[[gnu::cold]] void _err_print_error(const char *function, const char *file, int line,
                                    const char *description, const char *message = nullptr,
                                    bool editor_notify = false);
// Reports without notifying the editor, then aborts, so callers need no code after it.
[[gnu::cold]] [[noreturn]] void _err_crash(const char *function, const char *file, int line,
                                           const char *description, const char *message);

}  // namespace godot

// Leaves the enclosing function, so it fits only functions that return void. The condition runs
// once and its source text goes into the report: ERR_FAIL_COND(n < 0) prints Condition "n < 0" is
// true.
#define ERR_FAIL_COND(m_cond)                                                                 \
  do {                                                                                       \
    if (__builtin_expect(!!(m_cond), 0)) {                                                   \
      ::godot::_err_print_error(__func__, __FILE__, __LINE__, "Condition \"" #m_cond "\" is true."); \
      return;                                                                                \
    }                                                                                        \
  } while (0)

// Ends the process instead of returning, so it also fits functions with a result. m_msg is
// evaluated only when the condition holds.
#define CRASH_COND_MSG(m_cond, m_msg)                                                         \
  do {                                                                                       \
    if (__builtin_expect(!!(m_cond), 0))                                                     \
      ::godot::_err_crash(__func__, __FILE__, __LINE__, "FATAL: Condition \"" #m_cond "\" is true.", m_msg); \
  } while (0)
