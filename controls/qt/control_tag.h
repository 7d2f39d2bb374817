#pragma once
// The Tag and DesignInfo of a page control (the two integers every component of the
// original carried), kept as dynamic properties so that any widget has them: the page
// controls of every library, the form's own Qt widgets included. Tag 0 (no property)
// marks the form's own components, which the page clearing leaves alone.
#include <QObject>
#include <QVariant>
#include <cstdint>

namespace vorn::controls {

inline constexpr const char* kTagProperty = "Tag";
inline constexpr const char* kDesignInfoProperty = "DesignInfo";

inline void SetTag(QObject* object, int32_t tag) {
  object->setProperty(kTagProperty, QVariant::fromValue<qint32>(tag));
}
inline int32_t Tag(const QObject* object) {
  return object ? object->property(kTagProperty).value<qint32>() : 0;
}
inline void SetDesignInfo(QObject* object, int32_t info) {
  object->setProperty(kDesignInfoProperty, QVariant::fromValue<qint32>(info));
}
inline int32_t DesignInfo(const QObject* object) {
  return object ? object->property(kDesignInfoProperty).value<qint32>() : 0;
}

}  // namespace vorn::controls
