// The bindings' own unit that queues the engine classes they use, in this
// order, before any unit of the library does.
#include "object.hpp"
#include "class_db_singleton.hpp"
#include "ref_counted.hpp"
