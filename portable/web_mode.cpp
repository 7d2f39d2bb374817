#include "portable/web_mode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/log.h"
#include "core/state.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "platform/winpath.h"
#include "portable/archive.h"
#include "portable/delivery.h"
#include "portable/run_checkpoint.h"
#include "portable/run_owner.h"
#include "portable/run_params.h"
#include "portable/terminal_code.h"

namespace vorn::portable {

namespace {

using platform::Cp1252ToUtf8;
using platform::Utf8ToCp1252;

constexpr size_t kShortStringMax = 255;
constexpr int kSessionFinishedCaption = 36;

SoapValue Text(const char* name, const std::string& utf8) {
  SoapValue v;
  v.name = name;
  v.text = utf8;
  return v;
}
SoapValue Int(const char* name, int32_t number) {
  SoapValue v;
  v.name = name;
  v.type = SoapValue::Type::kInt;
  v.number = number;
  return v;
}
SoapValue Boolean(const char* name, bool flag) {
  SoapValue v;
  v.name = name;
  v.type = SoapValue::Type::kBoolean;
  v.flag = flag;
  return v;
}

}  // namespace

WebLink ParseWebLink(const std::string& link) {
  WebLink out;
  const std::string upper = platform::AsciiUpperCase(link);
  for (std::string_view server_page : {"DRAVIK.EXE", "VORN.ASP"}) {
    const size_t page = upper.find(server_page);
    if (page == std::string::npos) continue;
    out.wsdl_location = link.substr(0, page) + "Quillomar.exe/wsdl/ISpoEx";
    // The code follows the server page: an "ID=" in the folders before it is none.
    const size_t id = link.find("ID=", page + server_page.size());
    if (id != std::string::npos) out.code = link.substr(id + 3, kShortStringMax);
    break;
  }
  return out;
}

SoapOutcome ISpoEx::Call(const std::string& operation, const std::vector<SoapValue>& arguments) {
  // Every call may be stopped: nothing the terminal keeps changes before its reply.
  ProgressScope progress(
      progress_, operation == "returnrpofile" ? LongWork::kUpload : LongWork::kDownload, true);
  if (endpoint_.empty()) {
    SoapOutcome out;
    HttpReply reply;
    if (!transport_.Get(wsdl_location_, reply, out.error, &progress)) return out;
    if (reply.status != 200) {
      out.error = wsdl_location_ + ": the server answered HTTP " + std::to_string(reply.status);
      return out;
    }
    auto endpoint = EndpointFromWsdl(wsdl_location_, reply.body.View(), &out.error);
    if (!endpoint) return out;
    endpoint_ = *endpoint;
  }
  SoapClient client(transport_, endpoint_, kSpoExNamespace);
  return client.Call(operation, arguments, &progress);
}

bool ISpoEx::getspofileFromcode(const std::string& code_1252, const std::string& address,
                                SessionPackage& out, std::string& error) {
  SoapOutcome r =
      Call("getspofileFromcode", {Text("code", Cp1252ToUtf8(code_1252)), Text("Ipadress", address),
                                  Int("ID", 0), Int("JID", 0), Int("ConnectionId", 0),
                                  Text("sponame", ""), Boolean("SendPartialAnswer", false)});
  if (!r.ok) {
    error = r.error;
    return false;
  }
  SoapResponse& v = r.response;
  auto id = v.Int("ID"), jid = v.Int("JID"), connection = v.Int("ConnectionId");
  auto name = v.Text("sponame");
  auto partial = v.Boolean("SendPartialAnswer");
  if (!id || !jid || !connection || !name || !partial) {
    error = "getspofileFromcode: the reply lacks a value or gives one of the wrong type";
    return false;
  }
  out.ID = *id;
  out.JID = *jid;
  out.ConnectionId = *connection;
  // Kept whole: two names that differ only after their 255th character are two sessions.
  out.sponame = *name;
  out.SendPartialAnswer = *partial;
  // The package is moved out of the reply, not copied.
  auto package = v.values.find("return");
  const bool brought = package != v.values.end() && v.is_attachment["return"];
  if (brought) out.content = std::move(package->second);
  if (!out.sponame.empty() && !brought) {
    error = "getspofileFromcode: the reply names a package but does not bring it";
    return false;
  }
  return true;
}

bool ISpoEx::getnextorder(int32_t id, int32_t& order, std::string& error) {
  SoapOutcome r = Call("getnextorder", {Int("ID", id)});
  if (!r.ok) {
    error = r.error;
    return false;
  }
  auto value = r.response.Int("return");
  if (!value) {
    error = "getnextorder: the reply gives no order number";
    return false;
  }
  order = *value;
  return true;
}

bool ISpoEx::returnrpofile(int32_t uid, int32_t jid, int32_t order, const std::string& rponame,
                           const std::string& content, const std::string& address,
                           const std::string& status, int32_t connection_id, bool decrunning,
                           std::string& error) {
  SoapValue attachment;
  attachment.name = "content";
  attachment.type = SoapValue::Type::kAttachment;
  attachment.text = content;
  SoapOutcome r =
      Call("returnrpofile",
           {Int("UID", uid), Int("JID", jid), Int("Order", order), Text("rponame", rponame),
            attachment, Text("ipaddr", address), Text("status", status),
            Int("connectionId", connection_id), Boolean("decrunning", decrunning)});
  if (!r.ok) {
    error = r.error;
    return false;
  }
  // Only a true answer means the server has the results.
  auto accepted = r.response.Boolean("return");
  if (!accepted) {
    error = "returnrpofile: the reply gives no true or false";
    return false;
  }
  if (!*accepted) {
    error = "the server refused the results (returnrpofile answered false)";
    return false;
  }
  return true;
}

std::string UploadStatus(const ClientState& client) {
  if (client.StopKind != 1 && client.StopKind != 2) return "Finished";
  std::string base = client.StopPhase == 1 ? "I p=" : "S p=";
  base += std::to_string(client.StopPage) + " s=" + std::to_string(client.StopSubPage);
  return (client.StopKind == 1 ? "Paused " : "Stopped ") + base;
}

std::optional<std::string> WebPackageFileName(const std::string& sponame) {
  std::string name = platform::ComposedUtf8(platform::WindowsFileName(sponame));
  if (name.empty() || name == "." || name == ".." || !platform::IsValidUtf8(name)) {
    return std::nullopt;
  }
  for (char c : name) {
    if (uint8_t(c) < 0x20 || c == 0x7F) return std::nullopt;
  }
  return FittedFileName(name);
}

std::optional<std::string> WebSessionFolder(const std::string& work_dir,
                                            const std::string& sponame) {
  auto name = WebPackageFileName(sponame);
  if (!name) return std::nullopt;
  return SessionFolderFor(work_dir, *name);
}

std::optional<WebRunPlace> ChooseWebRunPlace(const std::string& work_dir, const WebRunOwner& owner,
                                             const std::string& content) {
  auto file = WebPackageFileName(owner.sponame);
  if (!file) return std::nullopt;
  auto home = SessionFolderFor(work_dir, *file);
  const std::string own_file = MarkedFileName(*file, "~" + NameDigest(owner.sponame));
  auto own = SessionFolderFor(work_dir, own_file);
  if (!home || !own) return std::nullopt;
  WebRunPlace at_home{*home, platform::WithSlash(work_dir) + *file};
  WebRunPlace apart{*own, platform::WithSlash(work_dir) + own_file};
  // A name that once found its home taken keeps the folder it was given then. A folder
  // the system cannot look at may be there: the name goes apart, never over a home that
  // may hold another name's run and package.
  if (platform::FolderThere(apart.folder).value_or(true)) return apart;
  const std::optional<bool> home_there = platform::FolderThere(at_home.folder);
  if (!home_there) return apart;
  if (!*home_there) return at_home;
  const RunOwnerRecord record = ReadRunOwner(at_home.folder);
  if (record.present) {
    return record.owner && record.owner->sponame == owner.sponame ? at_home : apart;
  }
  // A folder from before runs recorded their owner: it is this name's when it holds no run
  // to go on with, or when the package kept beside it, which the last start there fetched,
  // is the very package the service gives now.
  // A folder that cannot be looked at may hold one: the name goes apart, leaving it be.
  std::optional<std::string> paused;
  const std::optional<bool> checkpoint = FindRunCheckpoint(at_home.folder);
  const bool resumable = !platform::LookInFolder(at_home.folder, kPausedFileName, paused) ||
                         paused || checkpoint.value_or(true);
  std::string kept;
  if (!resumable || (platform::ReadWholeFile(at_home.package, kept) && kept == content)) {
    return at_home;
  }
  return apart;
}

std::optional<std::string> WebRunFolder(const ClientState& client) {
  if (!client.WebFolder.empty()) return client.WebFolder;
  return WebSessionFolder(client.WorkDir, client.sponame);
}

bool FetchSessionPackage(ClientState& client, ISpoEx& service, const std::string& code,
                         const std::string& address, std::string* error) {
  auto fail = [&](const std::string& why) {
    core::WriteDebugLogUtf8(why);
    if (error) *error = why;
    return false;
  };
  ISpoEx::SessionPackage package;
  std::string why;
  if (!service.getspofileFromcode(code, address, package, why)) return fail(why);
  client.ID = package.ID;
  client.JID = package.JID;
  client.ConnectionId = package.ConnectionId;
  client.sponame = package.sponame;
  client.SendPartialAnswer = package.SendPartialAnswer ? 1 : 0;
  core::WriteDebugLogUtf8("spo=" + client.sponame);
  if (client.sponame.empty()) return fail(kNoPackageForCode);
  auto place = ChooseWebRunPlace(client.WorkDir, {service.wsdl_location(), client.sponame, code},
                                 package.content);
  if (!place) return fail("the package name " + client.sponame + " names no file");
  if (!platform::WriteFileAtomic(place->package, package.content, &why)) return fail(why);
  client.WebFolder = place->folder;
  client.WebPackage = place->package;
  return true;
}

bool UploadResultPackage(const UnsentUpload& upload, ISpoEx& service, const std::string& path,
                         const std::string& address, std::string& error) {
  core::WriteDebugLog("creating attachment");
  std::string content;
  if (!platform::ReadWholeFile(path, content)) {
    error = "\"" + path + "\" cannot be read";
    core::WriteDebugLogUtf8(error);
    return false;
  }
  core::WriteDebugLog("sending");
  if (!service.returnrpofile(upload.ID, upload.JID, upload.Order, upload.rponame, content, address,
                             upload.status, upload.ConnectionId, true, error)) {
    core::WriteDebugLogUtf8("upload failed: " + error);
    return false;
  }
  core::WriteDebugLog("sent");
  return true;
}

bool SendWebResults(const std::string& folder, const UnsentUpload& upload, ISpoEx& service,
                    const std::string& address, std::string& error) {
  const RunParameters params = ReadRunParameters(folder);
  const std::string session_name = Cp1252ToUtf8(core::StripExtension(params.SessionFile));
  const std::string results = folder + session_name + ".pfr";
  if (session_name.empty() || !platform::FileExists(results)) {
    error = "\"" + results + "\" does not exist";
    return false;
  }
  if (!WriteGuidFileIfMissing(folder, &error)) return false;
  const std::string local = WebLocalResultPath(folder, session_name);
  if (!PackResultPackage(local, results, &error, service.progress())) {
    core::WriteDebugLogUtf8("result package: " + error);
    return false;
  }
  return UploadResultPackage(upload, service, local, address, error);
}

bool PackAndUploadResults(const core::SharedState& shared, ClientState& client, ClientView& view,
                          ISpoEx& service, const std::string& package, const std::string& address) {
  view.ShowStatus(shared.UiCaptions[kSessionFinishedCaption]);
  bool confirmed = false;
  auto folder =
      package == client.sponame ? WebRunFolder(client) : WebSessionFolder(client.WorkDir, package);
  if (folder) {
    const RunParameters params = ReadRunParameters(*folder);
    const std::string session_name = Cp1252ToUtf8(core::StripExtension(params.SessionFile));
    const std::string results = *folder + session_name + ".pfr";
    const std::optional<bool> there =
        session_name.empty() ? std::optional<bool>(false) : platform::FileThere(results);
    if (!there) {
      // Results the system cannot tell of are kept with their folder, told.
      client.ResultsUnsent = 1;
      ShowMsgDialogUtf8(
          UnsentResultsMessage("\"" + results + "\" cannot be looked at: " + std::strerror(errno),
                               *folder),
          kPortableCaption);
    } else if (!*there) {
      ShowMsgDialog(Utf8ToCp1252(results) + " non existent\rNothing to send", kPortableCaption);
    } else {
      UnsentUpload upload;
      upload.wsdl_location = service.wsdl_location();
      upload.ID = client.ID;
      upload.JID = client.JID;
      upload.Order = client.Order;
      upload.ConnectionId = client.ConnectionId;
      upload.rponame = WebResultName(client.sponame, client.Order, client.ConnectionId);
      upload.status = UploadStatus(client);
      for (const std::string& file : client.UnpackedFiles) {
        if (file.rfind(*folder, 0) == 0) upload.files.push_back(FileNameOf(file));
      }
      // Recorded before anything is tried: a failure, or the end of the process on the
      // way, leaves the results to the next start.
      client.ResultsUnsent = 1;
      std::string error;
      if (!WriteUnsentUpload(*folder, upload, &error)) {
        core::WriteDebugLogUtf8(error);
      } else if (std::optional<std::string> paused;
                 client.StopKind != 1 && platform::LookInFolder(*folder, kPausedFileName, paused) &&
                 !paused) {
        // The record now stands for the ended run: a checkpoint left beside it would have
        // the next start resume the run once its results are delivered. One that stays
        // goes with the confirmation or at the close.
        (void)RemoveRunCheckpoint(*folder);
      }
      confirmed = SendWebResults(*folder, upload, service, address, error);
      if (confirmed && RemoveUnsentRecord(*folder)) {
        client.ResultsUnsent = 0;
      } else if (!confirmed) {
        ShowMsgDialogUtf8(UnsentResultsMessage(error, *folder), kPortableCaption);
      }
    }
  }
  view.Close();
  return confirmed;
}

namespace {

// The folders of `work_dir` (with their '/') that may hold unsent results: each one with
// a record, and each one whose record cannot be looked at (reading it tells why it
// fails). An entry whose kind cannot be told is taken for a folder: its record's look
// tells. False, with `why`, when the names cannot all be read; those read are kept.
bool ListSessionFolders(const std::string& work_dir, std::vector<std::string>& folders,
                        std::string& why) {
  const std::string dir = platform::WithSlash(work_dir);
  std::vector<platform::FolderEntry> entries;
  const bool whole = platform::ListFolder(dir, entries);
  const int error = whole ? 0 : errno;
  // No work folder: no results in it.
  if (!whole && entries.empty() && platform::NothingThere(error)) return true;
  std::vector<std::string> named;   // folders by their entry
  std::vector<std::string> linked;  // a link, or a kind the entry does not give: looked at
  for (platform::FolderEntry& entry : entries) {
    if (entry.type == DT_DIR) {
      named.push_back(std::move(entry.name));
    } else if (entry.type != DT_REG) {
      linked.push_back(std::move(entry.name));
    }
  }
  for (const std::string& name : linked) {
    struct stat st {};
    if (platform::LookAt(dir + name, st) ? S_ISDIR(st.st_mode) : !platform::NothingThere(errno)) {
      named.push_back(name);
    }
  }
  for (const std::string& name : named) {
    const std::string folder = dir + name + "/";
    if (FindUnsentResults(folder).value_or(true)) folders.push_back(folder);
  }
  if (error != 0) {
    why = "the work folder \"" + dir + "\" cannot be read: " + std::strerror(error);
    return false;
  }
  return true;
}

}  // namespace

void SendUnsentResults(const std::string& work_dir, HttpTransport& transport,
                       const std::string& address, Progress* progress) {
  std::vector<std::string> folders;
  // A work folder whose names cannot be read may hold unsent results: told, never taken
  // for one without any; they stay for a start that can read it.
  if (std::string why; !ListSessionFolders(work_dir, folders, why)) {
    ShowMsgDialogUtf8(UnsentResultsMessage(why, platform::WithSlash(work_dir)), kPortableCaption);
  }
  std::sort(folders.begin(), folders.end());
  for (const std::string& folder : folders) {
    std::string error;
    auto upload = ReadUnsentUpload(folder, &error);
    if (upload) {
      ISpoEx service(transport, upload->wsdl_location);
      service.SetProgress(progress);
      if (SendWebResults(folder, *upload, service, address, error)) {
        core::WriteDebugLogUtf8("unsent results sent: " + folder);
        RemoveConfirmedResults(folder, *upload);
        continue;
      }
    }
    ShowMsgDialogUtf8(UnsentResultsMessage(error, folder), kPortableCaption);
  }
}

}  // namespace vorn::portable
