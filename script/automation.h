#pragma once
// Automation objects of other programs, reached by the script's object syntax
// (object.member) and CREATEOLEOBJECT. This system has no automation service of its
// own: objects come from providers registered by program identifier (none by
// default), and the slot mechanics of the calls work on any object that implements
// the interface below.
//
// A task keeps the objects of its last 1000 object operations referenced in its
// OleSlots; the numbers scripts hold are handles that stay valid while some slot
// still references the object, and fail as a bad object reference after that.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/errors.h"

namespace vorn::script {

class tskdat2;
class AutomationObject;

// An optional argument left out ("E").
struct MissingArgument {
  bool operator==(const MissingArgument&) const = default;
};
using AutomationValue = std::variant<std::monostate, MissingArgument, int32_t, double, bool,
                                     std::u16string, std::shared_ptr<AutomationObject>>;

// Invoke flags as the automation interface numbers them.
constexpr uint16_t kInvokeMethod = 1;
constexpr uint16_t kInvokePropertyGet = 2;
constexpr uint16_t kInvokePropertyPut = 4;
// The named argument of a property write.
constexpr int32_t kPropertyPutDispId = -3;

struct InvokeOutcome {
  enum class Status { kOk, kException, kFailed };
  Status status = Status::kOk;
  AutomationValue result;
  std::u16string description;  // of an exception of the called program
};

class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
  // The member's id; nothing for an unknown name. Other failures throw.
  virtual std::optional<int32_t> GetDispId(const std::u16string& name) = 0;
  // `arguments` hold the last argument first; `named` lists the named arguments' ids.
  virtual InvokeOutcome Invoke(int32_t dispid, uint16_t flags,
                               const std::vector<AutomationValue>& arguments,
                               const std::vector<int32_t>& named) = 0;
  // The reference count after one more (or one fewer) reference.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
};

// The makers of objects by program identifier (case as given). Empty by default.
using AutomationFactory = std::function<std::shared_ptr<AutomationObject>()>;
void RegisterAutomationProvider(const std::string& program_id, AutomationFactory factory);
void ClearAutomationProvidersForTesting();

// The platform's error for a program identifier nothing is registered under.
class EOleSysError : public VornError {
 public:
  using VornError::VornError;
};
// "Invalid class string" (the platform's text for an unknown program identifier).
extern const char* const kInvalidClassStringText;
// "Err Ole calling : ".
extern const char* const kOleCallingText;

// CREATEOLEOBJECT(program id): the object kept in the next slot; its number.
double CreateOleObject(tskdat2& task, const std::string& program_id);
// The compiled object calls: 227 (DISPINVOKE), 172 (object read or ADDREF), 75
// (property write) and 76 (method call).
void OleStringCall(tskdat2& task);
void OleObjectCall(tskdat2& task);
void OlePropertyWrite(tskdat2& task);
void OleMethodCall(tskdat2& task);

// The object a script number names in the task's run, or nullptr.
std::shared_ptr<AutomationObject> FindAutomationObject(const tskdat2& task, double number);

}  // namespace vorn::script
