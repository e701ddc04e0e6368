// libFuzzer harness for avatar style definitions and options: every input is read as JSON, checked against
// both schemas, and, when it passes as a definition, resolved as a render would (every component and
// palette); when it passes as options, resolved against the shipped style. Nothing may crash, recurse
// without bound or throw anything but the avatar errors and FormatError.
#include "app/community/avatar/avatar_option_resolver.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace zota;

void resolveEverything(AvatarOptionResolver& resolver) {
  for (const AvatarComponent& component : resolver.style().components()) {
    resolver.variantOf(component.name);
    resolver.componentTransform(component.name);
  }
  for (const AvatarColorSet& palette : resolver.style().palettes()) {
    try {
      resolver.resolveColors(palette.name);
    } catch (const CircularColorReference&) {
    }
    resolver.colorAngle(palette.name);
  }
  resolver.flip();
  resolver.fontWeight();
  resolver.borderRadius();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json value;
  try {
    value = parseJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
  } catch (const FormatError&) {
    return 0;
  }
  try {
    const AvatarStyle style = parseAvatarStyle(value);
    AvatarOptionResolver resolver(style, validateAvatarOptions(Json{{"seed", "fuzz"}}));
    resolveEverything(resolver);
  } catch (const InvalidStyleDefinition& error) {
    if (error.issues().isEmpty()) __builtin_trap();
  }
  try {
    AvatarOptionResolver resolver(loadEmbeddedAvatarStyle(), validateAvatarOptions(value));
    resolveEverything(resolver);
  } catch (const InvalidAvatarOptions& error) {
    if (error.issues().isEmpty()) __builtin_trap();
  }
  return 0;
}
