#pragma once
// Names of the exchange database: its tables and columns, the kinds of data a
// terminal exchanges, the places a connection's settings can be kept, and the
// exchange database's errors.
#include <array>
#include <cstdint>
#include <string>

#include "core/errors.h"

namespace vorn::link {

// The exchange database's errors, and the cancelled login.
class EtkExInDBExcept : public VornError {
 public:
  using VornError::VornError;
};
class EtkExInDBAbort : public EtkExInDBExcept {
 public:
  using EtkExInDBExcept::EtkExInDBExcept;
};

inline constexpr const char* TB_EF_NETWORK = "TB_EF_NETWORK";
inline constexpr const char* NET_ID = "NET_ID";
inline constexpr const char* NET_NAME = "NET_NAME";

inline constexpr const char* TB_EF_TERMCOM = "TB_EF_TERMCOM";
inline constexpr const char* TERM_NUM = "TERM_NUM";
inline constexpr const char* TERM_ON = "TERM_ON";
inline constexpr const char* TERM_STOP = "TERM_STOP";
inline constexpr const char* TERM_HELP = "TERM_HELP";
inline constexpr const char* TERM_LOCKBY = "TERM_LOCKBY";
inline constexpr const char* TERM_PGE = "TERM_PGE";
inline constexpr const char* TERM_RES = "TERM_RES";
inline constexpr const char* TERM_PRES = "TERM_PRES";
inline constexpr const char* TERM_INFO = "TERM_INFO";
inline constexpr const char* TERM_LEVEL = "TERM_LEVEL";
inline constexpr const char* TERM_ACTION = "TERM_ACTION";
inline constexpr const char* TERM_ACTIONDATA = "TERM_ACTIONDATA";
inline constexpr const char* TERM_STATUS_ID = "TERM_STATUS_ID";

inline constexpr const char* TB_EF_TERM_DATA = "TB_EF_TERM_DATA";
inline constexpr const char* TERM_DATATYPE_ID = "TERM_DATATYPE_ID";
inline constexpr const char* TERM_DATA = "TERM_DATA";
inline constexpr const char* TB_EF_TERM_DATATYPE = "TB_EF_TERM_DATATYPE";
inline constexpr const char* TERM_DATATYPE_NAME = "TERM_DATATYPE_NAME";

inline constexpr const char* TB_EF_LOG = "TB_EF_LOG";
inline constexpr const char* EFLOG_DATETIME = "EFLOG_DATETIME";
inline constexpr const char* EFLOG_NETNUM = "EFLOG_NETNUM";
inline constexpr const char* EFLOG_FROMCOMP = "EFLOG_FROMCOMP";
inline constexpr const char* EFLOG_FROMVN = "EFLOG_FROMVN";
inline constexpr const char* EFLOG_PROC = "EFLOG_PROC";
inline constexpr const char* EFLOG_PARAMS = "EFLOG_PARAMS";
inline constexpr const char* EFLOG_RESULT = "EFLOG_RESULT";
inline constexpr const char* EFLOG_TEXT = "EFLOG_TEXT";

// The data a terminal exchanges. Kinds 0 to 4 are columns of its TB_EF_TERMCOM row,
// kinds 5 to 13 rows of TB_EF_TERM_DATA by TERM_DATATYPE_ID.
enum class ExInDBDataKind : uint8_t {
  Page,
  Result,
  Info,
  PResult,
  Level,
  Index,
  Response,
  Status,
  IndexId,
  ResponseId,
  StatusId,
  IndexSel,
  ResponseSel,
  StatusSel,
};
inline constexpr int kExInDBDataKindCount = 14;

struct ExInDBDataKindInfo {
  const char* name;
  const char* column;    // the TB_EF_TERMCOM column of kinds 0 to 4, else nullptr
  int32_t data_type_id;  // the TERM_DATATYPE_ID of kinds 5 to 13, else -1
};
inline constexpr std::array<ExInDBDataKindInfo, kExInDBDataKindCount> kExInDBDataKinds{{
    {"Page", TERM_PGE, -1},
    {"Result", TERM_RES, -1},
    {"Info", TERM_INFO, -1},
    {"PResult", TERM_PRES, -1},
    {"Level", TERM_LEVEL, -1},
    {"Index", nullptr, 1},
    {"Response", nullptr, 2},
    {"Status", nullptr, 3},
    {"IndexId", nullptr, 4},
    {"ResponseId", nullptr, 5},
    {"StatusId", nullptr, 6},
    {"IndexSel", nullptr, 7},
    {"ResponseSel", nullptr, 8},
    {"StatusSel", nullptr, 9},
}};
inline const ExInDBDataKindInfo& DataKindInfo(ExInDBDataKind kind) {
  return kExInDBDataKinds[size_t(kind)];
}
// Kinds kept in TB_EF_TERM_DATA (5 to 13).
inline bool IsDataTableKind(ExInDBDataKind kind) {
  return DataKindInfo(kind).column == nullptr;
}

// Where a connection's settings can be kept.
inline constexpr std::array<const char*, 4> kConnectionSettingPlaces{
    "Non d\xE9"
    "fini",
    "Registre utilisateur", "Registre ordinateur", "Fichier"};

}  // namespace vorn::link
