// Automation objects: CREATEOLEOBJECT, the compiled member calls over a fake object,
// the 1000 slots and the "Err Ole calling" texts.
#include <map>

#include "../builtins/builtin_fixture.h"
#include "platform/cp1252.h"
#include "script/automation.h"

namespace vorn::script {
namespace {

// Members: NAME (text), COUNT (number), CHILD (an object), VISIBLE (property),
// SHOW (method), FAIL (an exception of the program), BROKEN (the lookup throws),
// PUTONLY (a property write that needs the method flag too).
class FakeObject : public AutomationObject {
 public:
  explicit FakeObject(std::string name) : name_(std::move(name)) {}
  struct Call {
    int32_t dispid;
    uint16_t flags;
    std::vector<AutomationValue> arguments;
    std::vector<int32_t> named;
  };
  std::optional<int32_t> GetDispId(const std::u16string& member) override {
    static const std::map<std::u16string, int32_t> ids = {
        {u"NAME", 1}, {u"COUNT", 2}, {u"CHILD", 3},  {u"VISIBLE", 4},
        {u"SHOW", 5}, {u"FAIL", 6},  {u"PUTONLY", 7}};
    if (member == u"BROKEN") throw std::runtime_error("lookup failed");
    auto it = ids.find(member);
    if (it == ids.end()) return std::nullopt;
    return it->second;
  }
  InvokeOutcome Invoke(int32_t dispid, uint16_t flags,
                       const std::vector<AutomationValue>& arguments,
                       const std::vector<int32_t>& named) override {
    calls.push_back({dispid, flags, arguments, named});
    InvokeOutcome out;
    switch (dispid) {
      case 1:
        out.result = platform::Cp1252ToUtf16(name_);
        break;
      case 2:
        out.result = 2.5;
        break;
      case 3:
        if (!child) child = std::make_shared<FakeObject>(name_ + ".child");
        out.result = std::shared_ptr<AutomationObject>(child);
        break;
      case 6:
        out.status = InvokeOutcome::Status::kException;
        out.description = u"boom";
        break;
      case 7:
        if (flags == kInvokePropertyPut) out.status = InvokeOutcome::Status::kFailed;
        break;
      default:
        break;
    }
    return out;
  }
  uint32_t AddRef() override { return ++references; }
  uint32_t Release() override { return --references; }

  std::vector<Call> calls;
  uint32_t references = 0;
  std::shared_ptr<FakeObject> child;

 private:
  std::string name_;
};

class AutomationTest : public ScriptTest {
 protected:
  AutomationTest() {
    RegisterAutomationProvider("Fake.App", [this] {
      app_ = std::make_shared<FakeObject>("app");
      return app_;
    });
  }
  ~AutomationTest() override { ClearAutomationProvidersForTesting(); }
  std::shared_ptr<FakeObject> app_;
};

TEST_F(AutomationTest, MemberCallsFromAScript) {
  Run(R"(
OBJECT O
OBJECT P
O = CREATEOLEOBJECT("Fake.App")
N$ = O.NAME
C$ = O.COUNT
O.VISIBLE = 1
O.SHOW("x", , 2)
P = O.CHILD
Q$ = P.NAME
R = O.ADDREF
O.PUTONLY = "v"
U$ = O.UNKNOWN
)");
  ASSERT_TRUE(app_);
  EXPECT_EQ(Text("N$"), "app");
  EXPECT_EQ(Text("C$"), "2.5");
  EXPECT_EQ(Text("Q$"), "app.child");
  ASSERT_EQ(app_->calls.size(), 8u);
  const auto& c = app_->calls;
  EXPECT_EQ(c[0].flags, kInvokeMethod | kInvokePropertyGet);
  // VISIBLE = 1: a property write with the property-put argument.
  EXPECT_EQ(c[2].dispid, 4);
  EXPECT_EQ(c[2].flags, kInvokePropertyPut);
  EXPECT_EQ(c[2].named, std::vector<int32_t>{kPropertyPutDispId});
  EXPECT_EQ(c[2].arguments, std::vector<AutomationValue>{int32_t(1)});
  // SHOW("x", , 2): a method call, the last argument first, the empty one missing.
  EXPECT_EQ(c[3].dispid, 5);
  EXPECT_EQ(c[3].flags, kInvokeMethod);
  EXPECT_EQ(c[3].arguments,
            (std::vector<AutomationValue>{int32_t(2), MissingArgument{}, std::u16string(u"x")}));
  // ADDREF calls nothing: A is the count after one more reference.
  EXPECT_EQ(c[4].dispid, 3);
  // PUTONLY: the failed property write is made again with the method flag.
  EXPECT_EQ(c[5].dispid, 7);
  EXPECT_EQ(c[5].flags, kInvokePropertyPut);
  EXPECT_EQ(c[6].flags, kInvokePropertyPut | kInvokeMethod);
  // An unknown member name calls the default member (id 0).
  EXPECT_EQ(c[7].dispid, 0);
  EXPECT_EQ(Number("R"), 7 + 1);  // seven slots hold it, then the added reference
  // The task is gone: its slots let go of every object (the ADDREF stays).
  EXPECT_EQ(app_->references, 1u);
  EXPECT_EQ(app_->child->references, 0u);
}

TEST_F(AutomationTest, SlotsWrapAfterAThousandAndStaleNumbersFail) {
  const double app = CreateOleObject(task_, "Fake.App");
  EXPECT_EQ(task_.OleSlotIndex, 1);
  auto call = [&](double number, const std::string& member) {
    task_.ValueStack[size_t(++task_.ValueStackTop)] = number;
    task_.ArgStrings[2].Set("");
    task_.ArgStrings[3].Set(member);
    OleStringCall(task_);
  };
  for (int i = 2; i <= 20; ++i) {
    call(app, "NAME");
    EXPECT_EQ(task_.OleSlotIndex, i);
  }
  task_.OleSlotIndex = 999;
  call(app, "NAME");
  EXPECT_EQ(task_.OleSlotIndex, 1000);
  call(app, "NAME");
  EXPECT_EQ(task_.OleSlotIndex, 1);
  EXPECT_EQ(task_.StrAccumulator.Str(), "app");

  // Another object takes every slot: the first is released and its number goes stale.
  std::weak_ptr<FakeObject> first = app_;
  const double other = CreateOleObject(task_, "Fake.App");
  for (int i = 0; i < 1000; ++i) call(other, "COUNT");
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(FindAutomationObject(task_, app), nullptr);
  task_.ArgStrings[1].Set("last");
  try {
    call(app, "NAME");
    ADD_FAILURE() << "no error";
  } catch (const VornError& e) {
    EXPECT_EQ(std::string(e.what()), "Err Ole calling : last  NAME");
  }
}

TEST_F(AutomationTest, FailuresAndExceptionsOfTheCalledProgram) {
  const double app = CreateOleObject(task_, "Fake.App");
  task_.ArgStrings[1].Set("a1");
  auto call = [&](void (*fn)(tskdat2&), const std::string& member) {
    task_.ValueStack[size_t(++task_.ValueStackTop)] = app;
    task_.ArgStrings[2].Set("");
    task_.ArgStrings[3].Set(member);
    fn(task_);
  };
  // An exception of the program is shown; its description only for a method call.
  task_.StrAccumulator.Set("kept");
  call(OleStringCall, "FAIL");
  call(OleMethodCall, "FAIL");
  ASSERT_EQ(ui_.messages.size(), 2u);
  EXPECT_EQ(ui_.messages[0].text, "Err Ole calling : a1  FAIL ");
  EXPECT_EQ(ui_.messages[1].text, "Err Ole calling : a1  FAIL boom");
  EXPECT_EQ(task_.StrAccumulator.Str(), "kept");
  // Failures inside the call become the error.
  EXPECT_THROW(call(OleStringCall, "BROKEN"), VornError);
  EXPECT_THROW(call(OleObjectCall, "NAME"), VornError);   // not an object
  EXPECT_THROW(call(OleStringCall, "CHILD"), VornError);  // an object has no text
  // A nil object takes a slot and calls nothing.
  const int32_t slot = task_.OleSlotIndex;
  task_.ValueStack[size_t(++task_.ValueStackTop)] = 0;
  task_.ArgStrings[3].Set("NAME");
  OleStringCall(task_);
  EXPECT_EQ(task_.OleSlotIndex, slot + 1);
  EXPECT_EQ(task_.OleSlots[size_t(slot + 1)], nullptr);
  // An unknown program identifier raises the platform's error.
  try {
    CreateOleObject(task_, "Excel.Application");
    ADD_FAILURE() << "no error";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(std::string(e.what()), kInvalidClassStringText);
  }
}

}  // namespace
}  // namespace vorn::script
