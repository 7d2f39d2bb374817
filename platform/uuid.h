#pragma once
// UUID generation (libuuid), with a source tests can replace.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace vorn::platform {

using Uuid = std::array<uint8_t, 16>;

// Time-based when the system can (as the sequential Windows call), else random.
Uuid NewUuid();
// Lower-case 8-4-4-4-12 text, 36 characters.
std::string UuidText(const Uuid& u);

// Replaces the generator (nullptr/empty restores libuuid).
void SetUuidSourceForTesting(std::function<Uuid()> source);

}  // namespace vorn::platform
