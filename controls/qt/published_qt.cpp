/*
 * Lets script code list, read and write a Qt object's properties by name, through Qt's meta-object
 * system. Each getter and setter goes through one pair of helpers that pass over a null object,
 * and converts between QVariant and the script's strings, floats and 64-bit ordinals. Strings are
 * Windows-1252 on the script's side.
 */
#include "controls/qt/published_qt.h"

#include <QMetaProperty>
#include <QVariant>

#include "controls/qt/winqt.h"

namespace vorn::script {
namespace {

PropertyKind KindOf(const QMetaProperty& property) {
  // Asked first: an enum has a type id of its own, which the switch would send to kOther.
  if (property.isEnumType()) return PropertyKind::kOrdinal;
  switch (property.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
      return PropertyKind::kString;
    case QMetaType::Double:
    case QMetaType::Float:
      return PropertyKind::kFloat;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::QChar:
      return PropertyKind::kOrdinal;
    default:
      return PropertyKind::kOther;
  }
}

QVariant Read(const QObject* object, const std::string& name) {
  // The invalid QVariant of a null object or an unknown name converts to an empty string or 0, so
  // the getters need no check.
  return object ? object->property(name.c_str()) : QVariant();
}

void Write(QObject* object, const std::string& name, const QVariant& value) {
  if (object) object->setProperty(name.c_str(), value);
}

}  // namespace

std::vector<PublishedProperty> QtPublishedObject::PublishedProperties() const {
  std::vector<PublishedProperty> list;
  if (!object_) return list;
  const QMetaObject* meta = object_->metaObject();
  // Counts from 0, so properties inherited from base classes are listed too, ahead of the class's
  // own.
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    list.push_back({p.name(), KindOf(p)});
  }
  return list;
}

std::string QtPublishedObject::GetStrProp(const std::string& name) const {
  return controls::QStringTo1252(Read(object_, name).toString());
}

void QtPublishedObject::SetStrProp(const std::string& name, const std::string& value) {
  Write(object_, name, controls::QStringFrom1252(value));
}

double QtPublishedObject::GetFloatProp(const std::string& name) const {
  return Read(object_, name).toDouble();
}

void QtPublishedObject::SetFloatProp(const std::string& name, double value) {
  Write(object_, name, value);
}

int64_t QtPublishedObject::GetOrdProp(const std::string& name) const {
  return Read(object_, name).toLongLong();
}

void QtPublishedObject::SetOrdProp(const std::string& name, int64_t value) {
  QVariant v(qlonglong{value});
  // Ordinal properties of other kinds take the value converted to theirs.
  const QVariant current = Read(object_, name);
  // An int property gets the 64-bit value as an int. A value that cannot be converted is dropped
  // and the property keeps its old one.
  if (current.isValid() && current.metaType() != v.metaType()) {
    if (!v.convert(current.metaType())) return;
  }
  Write(object_, name, v);
}

}  // namespace vorn::script
