#pragma once
// Published properties of a Qt object: its meta-object's properties, by their names.
// Strings cross as Windows-1252 text.
#include <QObject>
#include <QPointer>

#include "script/script_ui.h"

namespace vorn::script {

class QtPublishedObject : public PublishedObject {
 public:
  explicit QtPublishedObject(QObject* object) : object_(object) {}

  std::vector<PublishedProperty> PublishedProperties() const override;
  std::string GetStrProp(const std::string& name) const override;
  void SetStrProp(const std::string& name, const std::string& value) override;
  double GetFloatProp(const std::string& name) const override;
  void SetFloatProp(const std::string& name, double value) override;
  int64_t GetOrdProp(const std::string& name) const override;
  void SetOrdProp(const std::string& name, int64_t value) override;

 private:
  QPointer<QObject> object_;
};

}  // namespace vorn::script
