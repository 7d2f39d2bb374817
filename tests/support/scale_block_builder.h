#pragma once
// Scale sections written by hand for the tests: a profile (or time-intensity,
// attribute-intensity) block and a napping block, in the order the page message
// carries them.
#include <string>
#include <vector>

#include "support/page_message_builder.h"

namespace vorn::testkit {

struct AttributeSpec {
  std::u16string name = u"attr";
  std::string scale;  // own scale description
  std::u16string path;
  int duration = 0;
  int value_a = 0, value_b = 0;
};

struct ProfileSpec {
  int section_kind = 0;
  int blocks = 1, groups = 1;
  int scale_width = 20;
  int type_byte = 1;  // as sent: + 128 when durations follow
  int categories = 0;
  int option5 = 0, option6 = 0;
  char mode = 'P';
  int products = 1;
  std::vector<AttributeSpec> attributes = {AttributeSpec{}};
  int intensity_as_tree = 0;
  // Answers per product and attribute, each one or two bytes.
  std::vector<std::vector<int>> answers;
  // Time-intensity settings (type >= 50).
  int display = 0, stop_delay = 0, duration = 10, offset = 0, interval = 500;
  int start_stop = 0;  // 1: each recording starts and stops on its START and STOP buttons
  // Shown again: the recordings, each product's attribute by attribute; none at first.
  std::vector<uint8_t> recordings;
};

inline Section ProfileBlock(const ProfileSpec& s) {
  return [s](Bytes& b) {
    int attributes = int(s.attributes.size());
    int type = s.type_byte >= 128 ? s.type_byte - 128 : s.type_byte;
    bool durations = s.type_byte >= 128;
    b.Byte(1).Byte(0);
    b.Many({s.section_kind,
            s.blocks,
            s.groups,
            s.scale_width,
            0,
            s.type_byte,
            s.categories,
            0,
            0,
            0,
            0,
            0,
            s.start_stop,  // the START button
            s.start_stop,  // the STOP button
            0,
            0,
            s.products,
            attributes,
            s.option5,
            s.option6});
    b.Byte(s.products).Repeat(0, 249);
    b.Byte(attributes).Repeat(0, 249);
    b.Byte(s.mode).Byte(0).Byte('O');
    int cells = s.blocks * s.groups;
    b.Repeat(1, size_t(cells)).Repeat(5, size_t(cells));
    if (s.section_kind == 11) b.Many({3, 0, s.intensity_as_tree, 0, 0, 0});
    b.Byte(0).Byte(0);
    for (int p = 0; p < s.products; ++p) b.Chars("P" + std::to_string(10 + p));
    b.Byte(0);
    for (const auto& a : s.attributes) {
      b.Byte(0).Wide(a.name).Short(a.scale).Byte(' ');
      b.Wide(u"g1").Wide(u"g2").Wide(u"g3").Short("col").Wide(u"hint");
      for (int l = 0; l < 4; ++l) b.Wide(u"");
      b.LowFirst(a.value_a).LowFirst(a.value_b);
      if (s.section_kind == 11) b.Wide(a.path);
      if (durations) b.HighFirst(a.duration);
    }
    if (type < 50) {
      for (const auto& product : s.answers) {
        for (int v : product) b.Byte(v);
      }
    }
    b.Many({0, 0, 0}).LowFirst(0).LowFirst(0);
    if (type >= 50) {
      b.Byte(s.display);
      if (s.display > 9) b.HighFirst(s.stop_delay);
      b.Byte(s.start_stop).HighFirst(s.duration).Byte(s.offset);
      for (int i = 0; i < 250; ++i) b.Hi128(0).Wide(u"");
      b.Hi128(s.interval);
      b.Byte(s.recordings.empty() ? 0 : 1);
      for (uint8_t v : s.recordings) b.Byte(v);
    }
  };
}

struct NappingSpec {
  int products = 2, axes = 2;
  bool pictures = false;
  std::vector<std::string> pictures_names;
  int max_groups = 2;
  int groups_named = 0, products_named = 0, axis_names = 0, graduated = 0;
  std::vector<std::pair<int, int>> limits = {{0, 100}, {-5, 5}, {0, 1}};
  // A sheet shown again: what the panelist left on it, in the order of the reply (the
  // coordinates, the groups, the axes' limits and names, the groups' and the products'
  // names); none on a first showing.
  std::vector<uint8_t> shown_again;
};

inline Section NappingBlock(const NappingSpec& s) {
  return [s](Bytes& b) {
    b.Byte(1).Byte(1).Byte(s.products).Byte(s.axes).Byte(s.pictures ? 1 : 0);
    for (int p = 0; p < s.products; ++p) {
      b.Chars("N" + std::to_string(10 + p));
      if (s.pictures)
        b.Short(size_t(p) < s.pictures_names.size() ? s.pictures_names[size_t(p)] : "");
    }
    b.Byte(2).Byte('O').Byte(0).Byte(0).Byte(s.max_groups);
    b.Many({1, s.groups_named, s.products_named, s.axis_names, 0, s.graduated, 0, 0});
    for (int a = 0; a < s.axes; ++a) {
      b.HighFirst(s.limits[size_t(a)].first & 0xFFFF)
          .HighFirst(s.limits[size_t(a)].second & 0xFFFF);
    }
    b.Byte(s.shown_again.empty() ? 0 : 1);
    for (uint8_t v : s.shown_again) b.Byte(v);
  };
}

}  // namespace vorn::testkit
