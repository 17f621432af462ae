// validate_property with any record: any type, hint and usage, any texts for
// the name, the class name and the hint string. The library rewrites each
// field from its own copy; only a resource-type hint changes anything.
#include <string>

#include "harness.hpp"

using namespace quendrix_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Harness &h = harness();
  standin::Engine &engine = *h.engine;
  Input in(data, size);
  uint8_t head = in.byte();
  auto type = gdx_variant_type(in.u32());
  uint32_t hint = head & 1 ? uint32_t(GDX_HINT_RESOURCE_TYPE) : in.u32();
  uint32_t usage = in.u32();
  std::string name = in.text(), class_name = in.text(), hint_string = in.text();

  void *name_cell = engine.new_string_name(name);
  void *class_cell = engine.new_string_name(class_name);
  void *hint_cell = engine.new_string(hint_string);
  gdx_property_info record = {type, name_cell, class_cell, hint, hint_cell, usage};
  bool null_instance = head & 2;
  gdx_bool valid = h.spike->info.validate_property(null_instance ? nullptr : h.instance, &record);

  require(valid == (null_instance ? 0 : 1), "valid for an instance, refused for none");
  require(record.type == type && record.hint == hint && record.usage == usage, "numbers kept");
  require(record.name == name_cell && record.class_name == class_cell && record.hint_string == hint_cell,
          "the engine's cells kept");
  require(engine.string_name_text(name_cell) == name, "name kept");
  require(engine.string_text(hint_cell) == hint_string, "hint string kept");
  bool from_hint = !null_instance && hint == uint32_t(GDX_HINT_RESOURCE_TYPE);
  require(engine.string_name_text(class_cell) == (from_hint ? hint_string : class_name),
          "class name from the hint string for a resource type, else kept");
  engine.destroy_string_name(name_cell);
  engine.destroy_string_name(class_cell);
  engine.destroy_string(hint_cell);
  after_input(h);
  return 0;
}
