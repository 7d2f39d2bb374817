#pragma once
// Objects handed to scripts (streams, dialogs, bitmaps, automation objects...)
// travel in script values as numbers. Those numbers are handles in the table of the
// run (RunTables), never memory addresses: each entry has a kind and an owning
// task, a number is never given out twice in a run, and every use checks the
// number and the kind, so a wrong or stale number fails as a script error instead
// of touching memory. A task's objects are freed with the task.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/errors.h"

namespace vorn::script {

class tskdat2;

// A run-time error raised from inside an instruction or a built-in: the task shows it
// with the run-time error title and stops. The text is passed through TranslateText.
class ScriptRunTimeError : public VornError {
 public:
  using VornError::VornError;
};

enum class HandleKind : uint8_t {
  kStream = 1,      // CREATESTREAM
  kDialog = 2,      // CREATEDIALOG
  kBitmap = 3,      // LOADBITMAP
  kAutomation = 4,  // automation objects (CREATEOLEOBJECT, object members)
  kComponent = 5,   // components reached by name inside a dialog
};

// Base of every object held in the table.
class ScriptObject {
 public:
  virtual ~ScriptObject() = default;
};

// The run-time error text for a number that names no object of the expected kind.
extern const char* const kBadObjectText;
// The run-time error text for a task that holds too many objects, or a run that has
// used up every number.
extern const char* const kTooManyObjectsText;

// The objects one task may hold at a time: scripts free their dialogs and streams as
// they go, and a few hundred pictures are a large session; a script creating objects
// in a loop stops here instead of taking all the memory.
constexpr size_t kMaxObjectsPerTask = 1000;

class HandleTable {
 public:
  // Takes `object` and returns its number (1 and up, fits an int32 and a double).
  // Throws ScriptRunTimeError (kTooManyObjectsText) when `owner` holds
  // kMaxObjectsPerTask objects already, or the run has used up every number.
  int32_t Add(HandleKind kind, const tskdat2* owner, std::unique_ptr<ScriptObject> object);

  // The object a script value names, or nullptr when the value is not a live
  // handle of that kind (not a whole number, never given out, released, other kind).
  ScriptObject* Find(double number, HandleKind kind) const;

  // As Find, but a wrong number is a script run-time error.
  template <class T>
  T& Get(double number, HandleKind kind) const {
    auto* object = dynamic_cast<T*>(Find(number, kind));
    if (!object) throw ScriptRunTimeError(kBadObjectText);
    return *object;
  }

  // Frees the object; false when the value names no live handle of that kind.
  bool Release(double number, HandleKind kind);
  // Frees every object `owner` holds (called when a task is disposed of).
  void ReleaseOwnedBy(const tskdat2* owner);

  size_t LiveCount() const { return entries_.size(); }

 private:
  struct Entry {
    HandleKind kind;
    const tskdat2* owner;
    std::unique_ptr<ScriptObject> object;
  };
  static bool ToNumber(double value, int32_t& number);

  void Forget(const Entry& entry);

  std::unordered_map<int32_t, Entry> entries_;
  std::unordered_map<const tskdat2*, size_t> held_;  // live objects per owning task
  int32_t next_ = 1;
};

}  // namespace vorn::script
