// The bindings' own unit that queues the engine classes they use, so that
// they are queued even for a library whose units include none of them.
#include "object.hpp"
#include "class_db_singleton.hpp"
#include "ref_counted.hpp"
