#pragma once
// Published properties by name (SETSTRPROPERTY, SETORDPROPERTY, GETORDPROPERTY,
// GETSTRPROPERTY): the object's properties sorted by name, the name compared upper-cased.
// String operations see the string properties; ordinal ones every kind but methods.
// An unknown name sets nothing and reads 0 or the empty text.
#include <cstdint>
#include <string>

#include "script/script_ui.h"

namespace vorn::script {

void SetStrPropByName(PublishedObject& object, const std::string& name, const std::string& value);
// Cut to 255 characters.
std::string GetStrPropByName(const PublishedObject& object, const std::string& name);
// A float property takes the value, any other the rounded value.
void SetOrdPropByName(PublishedObject& object, const std::string& name, double value);
// A float property's value; any other's as a signed 32-bit integer.
double GetOrdPropByName(const PublishedObject& object, const std::string& name);

}  // namespace vorn::script
