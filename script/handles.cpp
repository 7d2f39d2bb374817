/*
 * Keeps a run's script objects in a map from number to entry and counts per task how many it
 * holds. Add hands out numbers and raises the count; Release and ReleaseOwnedBy lower it through
 * Forget before erasing an entry. Find and Release read a script's number through ToNumber, then
 * match the kind.
 */
#include "script/handles.h"

#include <cmath>
#include <limits>
#include <vector>

namespace vorn::script {

const char* const kBadObjectText = "REFERENCE D'OBJET INCORRECTE";
const char* const kTooManyObjectsText = "TROP D'OBJETS CREES";

bool HandleTable::ToNumber(double value, int32_t& number) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused before
  // the cast.
  if (!(value >= 1.0 && value <= double(std::numeric_limits<int32_t>::max()))) return false;
  if (value != std::floor(value)) return false;
  number = int32_t(value);
  return true;
}

int32_t HandleTable::Add(HandleKind kind, const tskdat2* owner,
                         std::unique_ptr<ScriptObject> object) {
  // An object without an owner is not counted, so the per-task limit does not apply to it.
  auto held = owner ? held_.find(owner) : held_.end();
  if (next_ == std::numeric_limits<int32_t>::max() ||
      (held != held_.end() && held->second >= kMaxObjectsPerTask)) {
    throw ScriptRunTimeError(kTooManyObjectsText);
  }
  int32_t number = next_++;
  entries_.emplace(number, Entry{kind, owner, std::move(object)});
  if (owner) ++held_[owner];
  return number;
}

void HandleTable::Forget(const Entry& entry) {
  if (!entry.owner) return;
  auto it = held_.find(entry.owner);
  // Dropping the count at zero keeps only tasks with live objects in held_.
  if (it != held_.end() && --it->second == 0) held_.erase(it);
}

ScriptObject* HandleTable::Find(double number, HandleKind kind) const {
  int32_t n = 0;
  if (!ToNumber(number, n)) return nullptr;
  auto it = entries_.find(n);
  if (it == entries_.end() || it->second.kind != kind) return nullptr;
  return it->second.object.get();
}

bool HandleTable::Release(double number, HandleKind kind) {
  int32_t n = 0;
  if (!ToNumber(number, n)) return false;
  auto it = entries_.find(n);
  if (it == entries_.end() || it->second.kind != kind) return false;
  // Destroy the object after the entry is gone: its destructor may use the table.
  std::unique_ptr<ScriptObject> object = std::move(it->second.object);
  Forget(it->second);
  entries_.erase(it);
  return true;
}

void HandleTable::ReleaseOwnedBy(const tskdat2* owner) {
  // Objects are destroyed when this vector goes out of scope, after the loop, so their destructors
  // cannot disturb the iteration.
  std::vector<std::unique_ptr<ScriptObject>> freed;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.owner == owner) {
      freed.push_back(std::move(it->second.object));
      Forget(it->second);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vorn::script
