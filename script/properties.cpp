/*
 * Reads and writes an object's published properties by a name given in any letter case. The four
 * entry points share FindProperty, then call the object's accessor with the name as the object
 * spells it. The ordinal pair also chooses between float and integer access by the property's
 * kind.
 */
#include "script/properties.h"

#include <algorithm>
#include <optional>

#include "core/convert.h"

namespace vorn::script {
namespace {

// The first property of the kinds asked for whose upper-cased name is the given one
// upper-cased, in the order of the names.
std::optional<PublishedProperty> FindProperty(const PublishedObject& object,
                                              const std::string& name, bool strings) {
  std::vector<PublishedProperty> list = object.PublishedProperties();
  // The order decides between names that differ only in case: "CAPTION" sorts before "Caption" and
  // is the one found.
  std::stable_sort(
      list.begin(), list.end(),
      [](const PublishedProperty& a, const PublishedProperty& b) { return a.Name < b.Name; });
  const std::string wanted = core::UpperShortStr(name);
  for (const PublishedProperty& p : list) {
    // Without strings, a string property fits too and goes through the ordinal accessors.
    const bool kind_fits =
        strings ? p.Kind == PropertyKind::kString : p.Kind != PropertyKind::kMethod;
    if (kind_fits && core::UpperShortStr(p.Name) == wanted) return p;
  }
  return std::nullopt;
}

}  // namespace

void SetStrPropByName(PublishedObject& object, const std::string& name, const std::string& value) {
  if (auto p = FindProperty(object, name, true)) object.SetStrProp(p->Name, value);
}

std::string GetStrPropByName(const PublishedObject& object, const std::string& name) {
  auto p = FindProperty(object, name, true);
  return p ? object.GetStrProp(p->Name).substr(0, 255) : std::string();
}

void SetOrdPropByName(PublishedObject& object, const std::string& name, double value) {
  auto p = FindProperty(object, name, false);
  if (!p) return;
  if (p->Kind == PropertyKind::kFloat) {
    object.SetFloatProp(p->Name, value);
  } else {
    object.SetOrdProp(p->Name, core::RoundToInt64(value));
  }
}

double GetOrdPropByName(const PublishedObject& object, const std::string& name) {
  auto p = FindProperty(object, name, false);
  if (!p) return 0;
  if (p->Kind == PropertyKind::kFloat) return object.GetFloatProp(p->Name);
  // Keeps the low 32 bits and reads them as signed: 4294967295 gives -1, and 4294967301 gives 5.
  return double(int32_t(uint32_t(uint64_t(object.GetOrdProp(p->Name)))));
}

}  // namespace vorn::script
