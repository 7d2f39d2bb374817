/*
 * Carries out the object operations of scripts: creating an object by program identifier, and
 * reading, writing or calling its members. An object that is created or used goes into the task's
 * next slot, whose reference keeps the script's number for it usable. The numbers are handles with
 * weak pointers, so one can outlive its object and then finds nothing. The four compiled calls
 * share ObjectCall, which takes arguments and object from the task's stacks and leaves a callback
 * to invoke the member and handle the outcome. Errors thrown there reach the script as one text,
 * while an exception reported by the called program is only shown.
 */
#include "script/automation.h"

#include <charconv>
#include <map>
#include <unordered_map>

#include "core/convert.h"
#include "platform/cp1252.h"
#include "platform/ui.h"
#include "script/handles.h"
#include "script/tskdat2.h"

namespace vorn::script {

const char* const kInvalidClassStringText = "Invalid class string";
const char* const kOleCallingText = "Err Ole calling : ";

namespace {

// A function-local static, so a provider can be registered during static initialisation, whatever
// the order of the files.
std::map<std::string, AutomationFactory>& Providers() {
  static std::map<std::string, AutomationFactory> providers;
  return providers;
}

// What a script number stands for: the object while a slot still references it.
class AutomationHandle : public ScriptObject {
 public:
  explicit AutomationHandle(std::weak_ptr<AutomationObject> object) : Object(std::move(object)) {}
  // Weak, so a number still held by a script does not keep the object alive; once its last owner
  // lets go, lock() gives nothing.
  std::weak_ptr<AutomationObject> Object;
};

// The same object keeps its number for as long as its handle resolves; no object is number 0.
double NumberOf(tskdat2& task, const std::shared_ptr<AutomationObject>& object) {
  if (!object) return 0;
  auto& numbers = task.Tables().AutomationNumbers;
  if (auto it = numbers.find(object.get()); it != numbers.end()) {
    // The map is keyed by raw address, and a new object may get the address of a destroyed one.
    // The old handle then no longer leads to this object, so the entry is passed over and replaced
    // below.
    if (FindAutomationObject(task, it->second) == object) return it->second;
  }
  const int32_t number = task.Tables().Handles.Add(HandleKind::kAutomation, &task,
                                                   std::make_unique<AutomationHandle>(object));
  numbers[object.get()] = number;
  return number;
}

// The next slot (1000 wraps to 1) takes the object; the slot's previous one is released.
void KeepInNextSlot(tskdat2& task, const std::shared_ptr<AutomationObject>& object) {
  task.OleSlotIndex = task.OleSlotIndex >= kOleSlotCount || task.OleSlotIndex < 1
                          ? 1
                          : int32_t(task.OleSlotIndex + 1);
  std::shared_ptr<AutomationObject>& slot = task.OleSlots[size_t(task.OleSlotIndex)];
  // Counted before the old reference is dropped: if the slot already holds this same object,
  // releasing first could take its count to zero.
  if (object) object->AddRef();
  if (slot) slot->Release();
  slot = object;
}

// The stack counts from 1 and ValueStackTop is the index of its top entry, so 0 means empty. The
// check keeps a top outside the stack from being used as an index.
double PopNumber(tskdat2& task) {
  if (task.ValueStackTop < 1 || task.ValueStackTop > kValueStackSize) {
    throw VornError(kStackEmptyText);
  }
  return task.ValueStack[size_t(task.ValueStackTop--)];
}

// Works as PopNumber does, on the separate string stack.
std::string PopString(tskdat2& task) {
  if (task.StringStackTop < 1 || task.StringStackTop > kStringStackSize) {
    throw VornError(kStackEmptyText);
  }
  return task.StringStack[size_t(task.StringStackTop--)].Str();
}

// "Err Ole calling : " + ArgStrings[1] + " " + [2] + " " + [3].
std::string CallText(const tskdat2& task) {
  return std::string(kOleCallingText) + task.ArgStrings[1].Str() + " " + task.ArgStrings[2].Str() +
         " " + task.ArgStrings[3].Str();
}

// The object call of the compiled object syntax, steps 1 to 4: the argument array
// from the letter string, the object into the next slot, its member looked up, then
// `invoke`. Any failure becomes the "Err Ole calling" error.
template <class Invoke>
void ObjectCall(tskdat2& task, Invoke invoke) {
  try {
    const std::string_view letters = task.ArgStrings[2].Text();
    std::vector<AutomationValue> arguments;
    arguments.reserve(letters.size());
    // From the last letter to the first: the array holds the last argument first.
    for (size_t i = letters.size(); i-- > 0;) {
      // For "CN" the N is popped first and becomes arguments[0], the C becomes arguments[1]. Any
      // other letter adds a placeholder and pops nothing.
      switch (letters[i]) {
        case 'C':
          arguments.emplace_back(platform::Cp1252ToUtf16(PopString(task)));
          break;
        case 'N': {
          const int64_t v = core::RoundToInt64(PopNumber(task));
          // Keeps the low 32 bits of a number too large for the type: 4294967297 arrives as 1.
          arguments.emplace_back(int32_t(uint32_t(uint64_t(v))));
          break;
        }
        default:
          arguments.emplace_back(MissingArgument{});
          break;
      }
    }
    // The object's number lies beneath the numeric arguments, so it can be popped only after all
    // of them.
    const double number = PopNumber(task);
    std::shared_ptr<AutomationObject> object;
    if (number != 0) {
      object = FindAutomationObject(task, number);
      if (!object) throw VornError(kBadObjectText);
    }
    // Number 0 means no object: the next slot is emptied and the call ends without an error,
    // leaving the accumulators as they were.
    KeepInNextSlot(task, object);
    if (!object) return;
    const std::u16string member = platform::Cp1252ToUtf16(task.ArgStrings[3].Text());
    // A name the object does not know goes on as id 0, and Invoke decides what comes of it.
    const int32_t dispid = object->GetDispId(member).value_or(0);
    invoke(*object, dispid, arguments);
  } catch (const std::exception&) {
    // The first error's own text, such as kBadObjectText, is lost here, and values popped before
    // the failure stay popped.
    throw VornError(CallText(task));
  }
}

// An exception of the called program: shown, and the script goes on.
bool ShowIfException(const tskdat2& task, const InvokeOutcome& outcome,
                     const std::u16string& description = {}) {
  // True tells the caller to leave outcome.result alone.
  if (outcome.status != InvokeOutcome::Status::kException) return false;
  platform::CurrentUserInterface().ShowMessage(
      platform::MessageKind::kInformation, platform::MessageButtons::kOk,
      CallText(task) + " " + platform::Utf16ToCp1252(description), "");
  return true;
}

// A result as text, as the automation variant converts it.
std::string ValueText(const AutomationValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(MissingArgument) const { return {}; }
    std::string operator()(int32_t v) const { return std::to_string(v); }
    // Fifteen significant digits at most, with the locale's decimal separator.
    std::string operator()(double v) const {
      // 0.1 + 0.2 becomes "0.3", and 1e20 becomes "1E+20" once the exponent letter is raised
      // below.
      char buffer[64];
      auto end =
          std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15).ptr;
      std::string text(buffer, end);
      if (size_t at = text.find('.'); at != std::string::npos)
        text[at] = core::Separators().decimal;
      for (char& c : text) {
        if (c == 'e') c = 'E';
      }
      return text;
    }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
    std::string operator()(const std::u16string& v) const { return platform::Utf16ToCp1252(v); }
    std::string operator()(const std::shared_ptr<AutomationObject>&) const {
      throw VornError("an object has no text");
    }
  };
  return std::visit(Visitor{}, value);
}

bool IsAddRef(std::string_view member) {
  return core::UpperShortStr(member) == "ADDREF";
}

}  // namespace

void RegisterAutomationProvider(const std::string& program_id, AutomationFactory factory) {
  // A later registration under the same identifier replaces the earlier one.
  Providers()[program_id] = std::move(factory);
}

void ClearAutomationProvidersForTesting() {
  Providers().clear();
}

std::shared_ptr<AutomationObject> FindAutomationObject(const tskdat2& task, double number) {
  auto* handle =
      dynamic_cast<AutomationHandle*>(task.Tables().Handles.Find(number, HandleKind::kAutomation));
  // nullptr covers both a number without an automation handle and a handle whose object is gone.
  return handle ? handle->Object.lock() : nullptr;
}

double CreateOleObject(tskdat2& task, const std::string& program_id) {
  auto it = Providers().find(program_id);
  std::shared_ptr<AutomationObject> object = it == Providers().end() ? nullptr : it->second();
  // An unregistered identifier and a factory that returns no object end alike, before any slot has
  // changed.
  if (!object) throw EOleSysError(kInvalidClassStringText);
  KeepInNextSlot(task, object);
  return NumberOf(task, object);
}

void OleStringCall(tskdat2& task) {
  ObjectCall(task, [&](AutomationObject& object, int32_t dispid,
                       const std::vector<AutomationValue>& arguments) {
    InvokeOutcome outcome =
        object.Invoke(dispid, kInvokeMethod | kInvokePropertyGet, arguments, {});
    // After an exception or a failed call the string accumulator keeps its earlier value.
    if (ShowIfException(task, outcome) || outcome.status != InvokeOutcome::Status::kOk) return;
    task.StrAccumulator.Set(ValueText(outcome.result));
  });
}

void OleObjectCall(tskdat2& task) {
  ObjectCall(task, [&](AutomationObject& object, int32_t dispid,
                       const std::vector<AutomationValue>& arguments) {
    // ADDREF is answered by the object's own counter, not through Invoke. The count includes the
    // reference the slot has just taken.
    if (IsAddRef(task.ArgStrings[3].Text())) {
      task.NumAccumulator = double(object.AddRef());
      return;
    }
    InvokeOutcome outcome =
        object.Invoke(dispid, kInvokeMethod | kInvokePropertyGet, arguments, {});
    if (ShowIfException(task, outcome)) return;
    // A failed status is not tested by itself; it ends in the error below when the result holds no
    // object.
    auto* result = std::get_if<std::shared_ptr<AutomationObject>>(&outcome.result);
    if (!result) throw VornError("the member gave no object");
    // An object read thus uses two slots, one for the object and the next for its result. A null
    // result empties that second slot and gives number 0.
    KeepInNextSlot(task, *result);
    task.NumAccumulator = NumberOf(task, *result);
  });
}

void OlePropertyWrite(tskdat2& task) {
  ObjectCall(task, [&](AutomationObject& object, int32_t dispid,
                       const std::vector<AutomationValue>& arguments) {
    // With the last argument first, arguments[0] is the value to write, the one the named id
    // refers to.
    InvokeOutcome outcome =
        object.Invoke(dispid, kInvokePropertyPut, arguments, {kPropertyPutDispId});
    // Only a failure is tried again, with flags 4 + 1 = 5; an exception of the program is not.
    if (outcome.status == InvokeOutcome::Status::kFailed) {
      outcome = object.Invoke(dispid, kInvokePropertyPut | kInvokeMethod, arguments,
                              {kPropertyPutDispId});
    }
    ShowIfException(task, outcome);
  });
}

void OleMethodCall(tskdat2& task) {
  ObjectCall(task, [&](AutomationObject& object, int32_t dispid,
                       const std::vector<AutomationValue>& arguments) {
    // The result is dropped. Of the four calls, only this one adds the program's description to
    // the message.
    InvokeOutcome outcome = object.Invoke(dispid, kInvokeMethod, arguments, {});
    ShowIfException(task, outcome, outcome.description);
  });
}

}  // namespace vorn::script
