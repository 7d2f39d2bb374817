// The service address a description names is used only on the server the description
// came from: same scheme, host and port, as libcurl will connect to them.
#include <gtest/gtest.h>

#include <string>

#include "portable/soap.h"

namespace vorn::portable {
namespace {

std::string Description(const std::string& location) {
  return "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
         "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\"><service name=\"S\">"
         "<port name=\"P\"><soap:address location=\"" +
         location + "\"/></port></service></definitions>";
}

TEST(ServiceAddress, OnlyOnTheServerOfTheDescription) {
  const char* plain = "http://srv/Quillomar.exe/wsdl/ISpoEx";
  const char* secure = "https://srv:8443/wsdl";
  const char* ipv6 = "http://[::1]:8080/wsdl";
  struct Case {
    const char* wsdl;
    const char* location;
    const char* error;  // nullptr: accepted; else part of the error
  } cases[] = {
      {plain, "http://srv/Quillomar.exe/soap/ISpoEx", nullptr},
      {plain, "HTTP://SRV/soap", nullptr},
      {plain, "http://Srv:80/soap", nullptr},
      {plain, "http://srv?x=1", nullptr},
      {plain, "http://%73rv/soap", nullptr},  // percent-encoded, the same host
      {plain, "http:/srv/soap", nullptr},     // libcurl reads one slash or three alike
      {plain, "http:///srv/soap", nullptr},
      {secure, "https://SRV:8443/soap", nullptr},
      {"https://srv/w", "https://srv:443/soap", nullptr},
      {ipv6, "http://[::1]:8080/soap", nullptr},
      {ipv6, "http://[0:0::1]:8080/soap", nullptr},  // the same address spelled out
      // Another port, scheme or server.
      {plain, "http://srv:8080/soap", "is not on the server of"},
      {plain, "https://srv/soap", "is not on the server of"},
      {secure, "https://srv/soap", "is not on the server of"},
      {plain, "http://other/soap", "is not on the server of"},
      {plain, "http://srv.other/soap", "is not on the server of"},
      {plain, "http://other/srv/soap", "is not on the server of"},
      {plain, "http://%6Fther/soap", "is not on the server of"},
      {ipv6, "http://[::1]/soap", "is not on the server of"},
      {ipv6, "http://[::2]:8080/soap", "is not on the server of"},
      {ipv6, "http://[::1%25eth0]:8080/soap", "is not on the server of"},
      // A user name hides the real server behind the @.
      {plain, "http://user@srv/soap", "is not an HTTP address"},
      {plain, "http://u:p@srv/soap", "is not an HTTP address"},
      {plain, "http://@srv/soap", "is not an HTTP address"},
      {plain, "http://srv@other/soap", "is not an HTTP address"},
      {plain, "http://srv:80@other/soap", "is not an HTTP address"},
      // Not an HTTP address at all.
      {plain, "ftp://srv/soap", "is not an HTTP address"},
      {plain, "srv/soap", "is not an HTTP address"},
      {plain, "http://srv:99999/soap", "is not an HTTP address"},
      {plain, "http://", "is not an HTTP address"},
      // Blanks reach no server unchanged.
      {plain, "http://srv/so ap", "is not a plain address"},
      // A description from a server named with a user name trusts no address.
      {"http://u@srv/w", "http://srv/soap", "is not on the server of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wsdl) + " -> " + c.location);
    std::string error;
    auto endpoint = EndpointFromWsdl(c.wsdl, Description(c.location), &error);
    if (!c.error) {
      EXPECT_EQ(endpoint, std::optional<std::string>(c.location)) << error;
    } else {
      EXPECT_FALSE(endpoint);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace vorn::portable
