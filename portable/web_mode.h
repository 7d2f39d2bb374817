#pragma once
// Web mode: the session server's web service ISpoEx, the link that names it, fetching
// a session package for a reference code and uploading the result package with the
// status of the run.
#include <cstdint>
#include <optional>
#include <string>

#include "portable/client_state.h"
#include "portable/soap.h"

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
// and the reference code (after "ID=", 255 characters at most). Either is missing
// when the link lacks its marker.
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
    std::string sponame;  // 1252
    bool SendPartialAnswer = false;
    std::string content;  // the package's bytes
  };
  bool getspofileFromcode(const std::string& code_1252, const std::string& address,
                          SessionPackage& out, std::string& error);
  bool getnextorder(int32_t id, int32_t& order, std::string& error);
  bool returnrpofile(int32_t uid, int32_t jid, int32_t order, const std::string& rponame_1252,
                     const std::string& content, const std::string& address,
                     const std::string& status, int32_t connection_id, bool decrunning,
                     std::string& error);

 private:
  SoapOutcome Call(const std::string& operation, const std::vector<SoapValue>& arguments);
  HttpTransport& transport_;
  std::string wsdl_location_;
  std::string endpoint_;
};

// The status sent with the result package: "Finished", or "Paused " / "Stopped "
// followed by "I p=" (identification) or "S p=", the page and " s=" the sub-page.
std::string UploadStatus(const ClientState& client);

// The file name a package of the server's name `sponame` (1252) is kept under in the
// work folder (UTF-8); nothing when the name's last component cannot name a file.
std::optional<std::string> WebPackageFileName(const std::string& sponame);

// getspofileFromcode: fills ID, JID, ConnectionId, sponame and SendPartialAnswer and
// writes the package into the work folder. False when the service gives no package.
bool FetchSessionPackage(ClientState& client, ISpoEx& service, const std::string& code,
                         const std::string& address, std::string* error = nullptr);

// returnrpofile with the result package; failures are logged and otherwise ignored.
void UploadResultPackage(const ClientState& client, ISpoEx& service, const std::string& path,
                         const std::string& rponame, const std::string& address);

// The end of a web run: the result package of `package` (sponame) is made and
// uploaded; the window closes in every case.
void PackAndUploadResults(ClientState& client, ClientView& view, ISpoEx& service,
                          const std::string& package, const std::string& address);

}  // namespace vorn::portable
