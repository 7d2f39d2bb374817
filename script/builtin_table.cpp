/*
 * Declares the task-level built-ins, which scripts call by name, and installs them for the tasks
 * to run. The names come from one constant table, turned once into a list that TaskLevelBuiltins
 * exposes and InstallGenericBuiltins copies into the process-wide set. Handlers are not in the
 * table: four install functions put them into the same set under their dispatch bytes. A name and
 * its handler therefore meet only through kind and code, and a row whose byte gets no handler can
 * be called but does nothing.
 */
#include "script/builtin_table.h"

#include <iterator>
#include <vector>

#include "script/builtins_internal.h"

namespace vorn::script {
namespace {

// The kind decides what DispatchCode adds to a code: nothing for P, 100 for N and 200 for S.
constexpr BuiltinKind P = BuiltinKind::kProcedure;
constexpr BuiltinKind N = BuiltinKind::kNumericFunction;
constexpr BuiltinKind S = BuiltinKind::kStringFunction;

// The task-level built-ins, in the order they are registered (their numbers follow it).
struct NameEntry {
  // Kind and code together must be unique, since they make the dispatch byte: {N, 7} is 107 and
  // {S, 9} is 209.
  BuiltinKind kind;
  // The code within its kind, before the offset. Procedure and numeric codes must stay below 100
  // or they run into the next kind: a numeric code 109 would share byte 209 with FSESSION. String
  // codes can go up to 55, because 56 + 200 wraps to 0.
  int16_t code;
  // The compiler keeps 50 characters, so names must differ within that length.
  const char* name;
  // At most 7 letters, or the compiler cuts the rest; NNNN1NN of CREATEMEMO uses them all. Empty
  // is allowed.
  const char* signature;
};
// Keep procedures first, then numeric, then string functions; a row put in the middle moves the
// number of those after it. Procedure codes 75 and 76 and numeric code 72 have no row, because
// bytes 75, 76 and 172 are the compiled object calls, reached through the object syntax and not by
// a name. Do not give these codes to a new routine. The fourth object call, byte 227, does have a
// row: DISPINVOKE, 27 + 200.
constexpr NameEntry kNames[] = {
    // Procedures.
    {P, 11, "PAGE", "N"},
    {P, 12, "DELMES", "N"},
    {P, 13, "MES", "NNNNC"},
    {P, 14, "NORESP", ""},
    {P, 15, "MESSAGE", "CC"},
    {P, 16, "DDEINIT", "CCC"},
    {P, 17, "DDETERM", ""},
    {P, 18, "DDETRANS", ""},
    {P, 19, "EDDE", "C"},
    {P, 20, "FOPEN", "CC"},
    {P, 21, "FWRITE", "C"},
    {P, 22, "FCLOSE", ""},
    {P, 23, "SET", "CN"},
    {P, 24, "SYNC", "N"},
    {P, 25, "SETFLAG", "NN"},
    {P, 26, "SETSESSIONFLAG", "NN"},
    {P, 27, "LISTBOXADD", "CN"},
    {P, 28, "COMBOADD", "CN"},
    {P, 29, "ONCHANGE", "NP"},
    {P, 30, "LISTBOXFIELDS", "CN"},
    {P, 31, "SETSTRPROPERTY", "NCC"},
    {P, 32, "SETORDPROPERTY", "NCN"},
    {P, 33, "ONTIMER", "NPN"},
    {P, 34, "SETFONT", "NCNNN"},
    {P, 35, "CLEARLISTBOX", "N"},
    {P, 36, "CLEARCOMBO", "N"},
    {P, 37, "GRIDSIZE", "NNN"},
    {P, 38, "GRIDCOLNAME", "NNC"},
    {P, 39, "GRIDCOLWIDTH", "NNN"},
    {P, 40, "STREAMREAD", "NVN"},
    {P, 41, "STREAMCLOSE", "N"},
    {P, 42, "STREAMWRITE", "NVN"},
    {P, 43, "STREAMSEEK", "NN"},
    {P, 44, "TABLEMOVEBY", "NN"},
    {P, 45, "CLOSETABLE", "N"},
    {P, 46, "SETFIELD", "NCC"},
    {P, 47, "TABLEINSERT", "N"},
    {P, 48, "TABLEEDIT", "N"},
    {P, 49, "TABLEPOST", "N"},
    {P, 50, "TABLEFINDNEAR", "NC"},
    {P, 51, "TABLEDELETE", "N"},
    {P, 52, "TABLESETKEY", "N"},
    {P, 53, "SETPROFILESTR", "CCCC"},
    {P, 54, "STREAMREADOFS", "NVNN"},
    {P, 55, "STREAMWRITEOFS", "NVNN"},
    {P, 56, "EDIT", "C"},
    {P, 57, "QUERY", "CC"},
    {P, 58, "QUERYSQLCLEAR", "N"},
    {P, 59, "QUERYSQLADD", "NC"},
    {P, 60, "QUERYEXECSQL", "N"},
    {P, 61, "QUERYDELETE", "N"},
    {P, 62, "BATCHMOVE", "NNN"},
    {P, 63, "EMPTYTABLE", "N"},
    {P, 64, "SERIESADD", "NNCN"},
    {P, 65, "SERIESCLEAR", "N"},
    {P, 66, "DELETEFILE", "C"},
    {P, 67, "DELETESERIES", "N"},
    {P, 68, "EDITCHART", "N"},
    {P, 69, "SETCURSOR", "N"},
    {P, 70, "CLOSEXLFILE", "N"},
    {P, 71, "XLWRITESTRING", "NNNC"},
    {P, 72, "XLWRITEINT", "NNNN"},
    {P, 73, "XLWRITEDOUBLE", "NNNN"},
    {P, 74, "TABLEAPPEND", "N"},
    {P, 77, "EXTRACTBMP", "CCN"},
    {P, 78, "SETSTRING", "CC"},
    {P, 79, "SENDMAIL", "CCCC"},
    {P, 80, "EXECUTE", "CC"},
    {P, 81, "SETSCREEN", "N"},
    {P, 82, "RENAMEFILE", "CC"},
    // Numeric functions.
    {N, 7, "NEXTP", ""},
    {N, 8, "PREVP", ""},
    {N, 9, "JUDGE", ""},
    {N, 10, "TERMINAL", ""},
    {N, 11, "ORDER", ""},
    {N, 12, "FREAD", ""},
    {N, 13, "SESSIONBLOCKNB", "C"},
    {N, 14, "SESSIONBLOCKSZ", "CN"},
    {N, 15, "BLOCKNB", ""},
    {N, 16, "BLOCKSZ", "N"},
    {N, 17, "BLOCK", ""},
    {N, 18, "RESULT", ""},
    {N, 19, "REPETITIONNB", ""},
    {N, 20, "JUDGENB", ""},
    {N, 21, "MESSAGEBOX", "CCN"},
    {N, 22, "FCOPY", "CC"},
    {N, 23, "GET", "C"},
    {N, 24, "RUNDIALOG", ""},
    {N, 25, "SESSIONREPNB", "C"},
    {N, 26, "MEAN", "C"},
    {N, 27, "STDEV", "C"},
    {N, 28, "SESSIONJUDGENB", "C"},
    {N, 29, "GETFLAG", "N"},
    {N, 30, "GETSESSIONFLAG", "N"},
    {N, 31, "REPETITION", ""},
    {N, 32, "BLOCKSTATUS", "NN"},
    {N, 33, "JUDGESTATUS", "NNN"},
    {N, 34, "CREATEDIALOG", "NNNNC"},
    {N, 35, "CREATEEDIT", "NNNcN"},
    {N, 36, "CREATECHECKB", "NNNCnN"},
    {N, 37, "CREATESTATIC", "NNCN"},
    {N, 38, "CREATERADIOB", "NNNCnN"},
    {N, 39, "CREATEBUTTON", "NNNNCPN"},
    {N, 40, "CREATEGROUP", "NNNNCN"},
    {N, 41, "CREATEPANEL", "NNNNCN"},
    {N, 42, "CREATELISTBOX", "NNNNcN"},
    {N, 43, "CREATECOMBO", "NNNNcN"},
    {N, 44, "RANDOM", "N"},
    {N, 45, "FSIZE", "C"},
    {N, 46, "CREATEGRID", "NNNN2N"},
    {N, 47, "SESSIONBLOCKST", "CNN"},
    {N, 48, "SESSIONJUDGEST", "CNNN"},
    {N, 49, "CHANGEDCOL", ""},
    {N, 50, "CHANGEDROW", ""},
    {N, 51, "GETORDPROPERTY", "NC"},
    {N, 52, "LOADBITMAP", "C"},
    {N, 53, "EXECDIALOG", "N"},
    {N, 54, "CREATESTREAM", "CC"},
    {N, 55, "STREAMSIZE", "N"},
    {N, 56, "CREATEDBGRID", "NNNNCN"},
    {N, 57, "OPENTABLE", "C"},
    {N, 58, "TABLEFIND", "NC"},
    {N, 59, "TABLEEOF", "N"},
    {N, 60, "TABLEGOTOKEY", "N"},
    {N, 61, "DATETOREAL", "C"},
    {N, 62, "CREATEQUERY", "C"},
    {N, 63, "GETFIELDOBJECT", "NN"},
    {N, 64, "GETFIELDCOUNT", "N"},
    {N, 65, "RECORDCOUNT", "N"},
    {N, 66, "CREATEMEMO", "NNNN1NN"},
    {N, 67, "CREATECHART", "NNNNN"},
    {N, 68, "CREATESERIES", "CN"},
    {N, 69, "FISHER", "NNN"},
    {N, 70, "CREATEXLFILE", "C"},
    {N, 71, "CREATEOLEOBJECT", "C"},
    {N, 73, "GETTIMER", ""},
    {N, 74, "PHASE", ""},
    {N, 75, "LASTSESSION", ""},
    {N, 76, "NEWSELFSERVE", ""},
    {N, 77, "ASKFORTRAY", ""},
    {N, 78, "FILEEXISTS", "C"},
    {N, 79, "DIRECTORYEXISTS", "C"},
    {N, 80, "FORCEDIRECTORIES", "C"},
    {N, 81, "FILEGETATTR", "C"},
    {N, 82, "FILESETATTR", "CN"},
    {N, 83, "SETCURRENTDIR", "C"},
    {N, 84, "CREATEDIR", "C"},
    {N, 85, "REMOVEDIR", "C"},
    // String functions.
    {S, 9, "FSESSION", ""},
    {S, 10, "FRESULT", ""},
    {S, 11, "FPARAM", ""},
    {S, 12, "FPAGE", "N"},
    {S, 13, "FREADLN", ""},
    {S, 14, "FCODES", "N"},
    {S, 15, "PRODUCTNM", "N"},
    {S, 16, "INPUT", "CCC"},
    {S, 17, "CHOOSEFILE", "CC"},
    {S, 18, "SESSIONPRODNM", "CN"},
    {S, 19, "SESSIONPAGE", "CN"},
    {S, 20, "INCTI", "CN"},
    {S, 21, "GETSTRPROPERTY", "NC"},
    {S, 22, "GETFIELD", "NC"},
    {S, 23, "GETPROFILESTR", "CCC"},
    {S, 24, "REALTODATE", "N"},
    {S, 25, "VORNDIR", ""},
    {S, 26, "REALTODATEFMT", "CN"},
    {S, 27, "DISPINVOKE", "C"},
    {S, 28, "GETSTRING", "C"},
    {S, 29, "GETTEMPDIR", ""},
    {S, 30, "FILEEXT", "C"},
    {S, 31, "PROGNAME", ""},
    {S, 32, "DESIGNFILE", ""},
    {S, 33, "GETDESCRIPTION", "CNN"},
    {S, 34, "CHANGEFILEEXT", "CC"},
    {S, 35, "CHANGEFILEPATH", "CC"},
    {S, 36, "EXTRACTFILEPATH", "C"},
    {S, 37, "EXTRACTFILENAME", "C"},
    {S, 38, "EXTRACTFILEEXT", "C"},
    {S, 39, "GETCURRENTDIR", ""},
    {S, 40, "UNCFILENAME", "C"},
    {S, 41, "INCLUDETRAILINGPATHDELIMITER", "C"},
    {S, 42, "EXCLUDETRAILINGPATHDELIMITER", "C"},
};

// Builds the list on the first call and returns the same one afterwards. It is never changed, so
// references and spans to it stay good while the program runs.
const std::vector<BuiltinName>& Names() {
  static const std::vector<BuiltinName> names = [] {
    std::vector<BuiltinName> all;
    all.reserve(std::size(kNames));
    // The order of the rows carries over unchanged, and the texts are copied into strings.
    for (const NameEntry& e : kNames) all.push_back({e.kind, e.code, e.name, e.signature});
    return all;
  }();
  return names;
}

}  // namespace

// A view of the static list, not a copy. It needs no earlier InstallGenericBuiltins, as it reads
// the table's names and not the installed set.
std::span<const BuiltinName> TaskLevelBuiltins() {
  return Names();
}

// Until this has run, the set has no names to hand to the compiler and its handler table is empty,
// so it belongs before the first script is loaded.
void InstallGenericBuiltins() {
  GenericBuiltinSet& table = GenericBuiltins();
  // Assigned, not appended, so a second call leaves no duplicate names.
  table.names = Names();
  // The four groups write into one table of 256 entries, where setting a byte again replaces its
  // handler. Should two groups use the same byte, the one installed later wins. Nothing is cleared
  // first, so a handler set earlier under another byte remains.
  InstallTextBuiltins(table);
  InstallFileBuiltins(table);
  InstallTableBuiltins(table);
  InstallDialogBuiltins(table);
}

}  // namespace vorn::script
