#pragma once
// Web mode: the session server's web service ISpoEx, the link that names it, fetching
// a session package for a reference code and uploading the result package with the
// status of the run.
#include <cstdint>
#include <optional>
#include <string>

#include "core/state.h"
#include "portable/client_state.h"
#include "portable/run_owner.h"
#include "portable/soap.h"
#include "portable/unsent_results.h"

namespace vorn::portable {

constexpr const char* kSpoExNamespace = "urn:SpoExIntf-ISpoEx";
constexpr const char* kSpoExGuid = "{7AE0035D-F642-74B5-71C9-5386EE96999A}";
// The service's operations in declaration order; the terminal calls three of them.
constexpr const char* kSpoExOperations[] = {
    "getspofile",      "getspofileFromcode", "getnextorder", "returnrpofile",
    "stopsession",     "setstatus",          "addsession",   "addjudge",
    "delsession",      "getdonelist",        "getrpofile",   "getmultiplerpofile",
    "delrpofile",      "delrporecord",       "CheckUser",    "UserTablesToText",
    "GetInfos",        "GetInfos_htm",       "GetInfosdate", "GetServerShortDateFormat",
    "IncrementCounter"};

// A web link: the address of the service description (the text before the server
// page "Dravik.exe" or "vorn.asp", in any letter case, + "Quillomar.exe/wsdl/ISpoEx")
// and the reference code (after the first "ID=" that follows the server page, 255
// characters at most). Either is missing when the link lacks its marker; a link without
// the server page has neither.
struct WebLink {
  std::optional<std::string> wsdl_location;
  std::optional<std::string> code;
};
WebLink ParseWebLink(const std::string& link);

// The three calls of the contract the terminal makes. The service description is read
// once, at the first call, for the address of its SOAP port.
class ISpoEx {
 public:
  ISpoEx(HttpTransport& transport, std::string wsdl_location)
      : transport_(transport), wsdl_location_(std::move(wsdl_location)) {}

  struct SessionPackage {
    int32_t ID = 0, JID = 0, ConnectionId = 0;
    std::string sponame;  // as the server gives it (UTF-8), whole
    bool SendPartialAnswer = false;
    std::string content;  // the package's bytes
  };
  bool getspofileFromcode(const std::string& code_1252, const std::string& address,
                          SessionPackage& out, std::string& error);
  bool getnextorder(int32_t id, int32_t& order, std::string& error);
  // True only when the server answered true: it has the results.
  bool returnrpofile(int32_t uid, int32_t jid, int32_t order, const std::string& rponame,
                     const std::string& content, const std::string& address,
                     const std::string& status, int32_t connection_id, bool decrunning,
                     std::string& error);

  const std::string& wsdl_location() const { return wsdl_location_; }
  // Each call shows itself there and may be stopped from there (the call then fails
  // with kStoppedByUser); none: headless.
  void SetProgress(Progress* progress) { progress_ = progress; }
  Progress* progress() const { return progress_; }

 private:
  SoapOutcome Call(const std::string& operation, const std::vector<SoapValue>& arguments);
  HttpTransport& transport_;
  std::string wsdl_location_;
  std::string endpoint_;
  Progress* progress_ = nullptr;
};

// The status sent with the result package: "Finished", or "Paused " / "Stopped "
// followed by "I p=" (identification) or "S p=", the page and " s=" the sub-page.
std::string UploadStatus(const ClientState& client);

// The file name (UTF-8) a package of the server's name `sponame` (UTF-8) is kept under
// in the work folder: the name's last component, composed (NFC), whole where a file name
// can hold it. One longer than a file name may be is cut at a whole character before
// its extension and followed by "~" and a digest of the whole name, so that two names
// never share a file (nor a session folder). Nothing when the last component is empty,
// "." or "..", not UTF-8, or holds a control character.
std::optional<std::string> WebPackageFileName(const std::string& sponame);

// The session folder of the package of the server's name `sponame`: `work_dir` + the
// name of its file (above) without its extension + "/".
std::optional<std::string> WebSessionFolder(const std::string& work_dir,
                                            const std::string& sponame);

// Where the run of a package is kept: its session folder and, beside it, the package.
struct WebRunPlace {
  std::string folder;   // with its trailing '/'
  std::string package;  // the package's path in the work folder
};

// The place of the run of `owner`'s package (`content` the package just fetched) in
// `work_dir`: the folder of its file's name (WebSessionFolder), unless that folder is held
// by a package of another whole name (its run's owner record says so, or, in a folder
// from before runs recorded their owner, it holds a run to go on with and the package kept
// beside it is another), and then a folder of its own, named by the file's name and a
// digest of the whole name; once made, that folder stays the name's. Nothing when the name
// names no file.
std::optional<WebRunPlace> ChooseWebRunPlace(const std::string& work_dir, const WebRunOwner& owner,
                                             const std::string& content);

// The session folder of the client's web run: the one its start chose, or that of its
// package's name.
std::optional<std::string> WebRunFolder(const ClientState& client);

// The error of FetchSessionPackage when the service answers that it has no package for
// the code (an unknown code, a session already answered): the server's own refusal, not
// a failure to reach it.
constexpr const char* kNoPackageForCode = "the service gives no package for this code";

// getspofileFromcode: fills ID, JID, ConnectionId, sponame (whole) and SendPartialAnswer,
// chooses the run's place (WebFolder, WebPackage) and writes the package there. False
// when the service gives no package.
bool FetchSessionPackage(ClientState& client, ISpoEx& service, const std::string& code,
                         const std::string& address, std::string* error = nullptr);

// returnrpofile with the result package at `path`, as `upload` says. True only when
// the server confirmed; otherwise `error` says why (also logged).
bool UploadResultPackage(const UnsentUpload& upload, ISpoEx& service, const std::string& path,
                         const std::string& address, std::string& error);

// Packs the results of the session folder `folder` (its param.dat names the session)
// into its local result package and uploads it: true only when the server confirmed.
bool SendWebResults(const std::string& folder, const UnsentUpload& upload, ISpoEx& service,
                    const std::string& address, std::string& error);

// The end of a web run: the result package of `package` (sponame) is made and
// uploaded; the window closes in every case. Until the server confirms, the results
// are recorded as unsent (client.ResultsUnsent and unsent.txt in the session folder, so
// that closing keeps them and the next start sends them); a failure shows one message
// naming where they are kept. True when the server confirmed.
// The status it shows first is the screen text of a finished session of `shared`.
bool PackAndUploadResults(const core::SharedState& shared, ClientState& client, ClientView& view,
                          ISpoEx& service, const std::string& package, const std::string& address);

// Every session folder of `work_dir` whose results are unsent is sent again, each to
// the service of its record; those confirmed lose their record and the run's files
// (kept while the run is paused). Each failure (a stop by the user too) shows its
// message and keeps all.
void SendUnsentResults(const std::string& work_dir, HttpTransport& transport,
                       const std::string& address, Progress* progress = nullptr);

}  // namespace vorn::portable
