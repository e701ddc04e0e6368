#include "embedding/encodable_value.h"

namespace zota::embedding {

const EncodableValue* EncodableValue::find(const EncodableValue& key) const {
  const auto* map = std::get_if<EncodableMap>(this);
  if (!map) return nullptr;
  for (const auto& [entryKey, entryValue] : *map) {
    if (entryKey == key) return &entryValue;
  }
  return nullptr;
}

}  // namespace zota::embedding
